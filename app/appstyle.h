#pragma once

// The program's look is Fusion's (or the platform style's), through one proxy of its own:
//   - password boxes (the login, the share password, the user grid's password column) show every
//     typed character as "*", as the program always did, not as the platform's dot;
//   - a group box's frame is drawn one rectangle of the exposed area at a time, which gives the
//     same pixels at a fraction of the cost (see appstyle.cpp).
// Installs the proxy over the application's style once; later calls do nothing. Needs the
// QApplication.
void InstallApplicationStyle();
