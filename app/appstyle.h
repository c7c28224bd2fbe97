#pragma once

// The program's look is Fusion's (or the platform style's), through one proxy of its own:
//   - password boxes (the login, the share password, the user grid's password column) show every
//     typed character as "*", as the program always did, not as the platform's dot;
//   - under Qt 6.4's Fusion, a group box's frame is drawn with its middle as one fill and its edges
//     stretched once for each size, and the places of its title are kept; tall frames and scroll
//     bars are drawn in short bands. The pixels are Fusion's, at a fraction of the cost (see
//     appstyle.cpp).
// Installs the proxy over the application's style once; later calls do nothing. Needs the
// QApplication.
void InstallApplicationStyle();
