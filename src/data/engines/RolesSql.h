#pragma once

// The group roles of the user levels on a database server and their rights
// (roles-postgresql.sql, built into the program).
const char *EmbeddedPostgresRolesSql();
