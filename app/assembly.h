#pragma once

#include "app/wd1.h"

#include <memory>

// Creates the program's five windows in the system's order: the main window, then the login
// dialog, the About box, the export options and the private groups dialog. The dialogs belong
// to the main window and live as long as it does.
std::unique_ptr<TForm1> createWindows(AppState& state, const InstallationSettings& settings, VeltDatabase& database,
                                      TForm1::Environment environment);
