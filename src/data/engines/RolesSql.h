#pragma once

// The group roles of the user levels on a database server and their rights
// (roles-postgresql.sql, built into the program).
const char *EmbeddedPostgresRolesSql();
// What the server keeps to whoever writes: the damage mark's refusal of every write and the
// activity record of every level (guards-postgresql.sql, built into the program).
const char *EmbeddedPostgresGuardsSql();
