#pragma once

// Clears the logged-in user and releases the database session, which closes its connection.
void EndSession();
