#pragma once

// Registers every window the main frame can open, from the areas that make them.
void RegisterProgramWindows();
