#pragma once

// Password boxes (the login, the share password, the user grid's password column) show every
// typed character as "*", as the program always did, not as the platform's dot. Installs a proxy
// over the application's style once; later calls do nothing. Needs the QApplication.
void InstallPasswordEchoStyle();
