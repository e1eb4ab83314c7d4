// The vortel executable: runs Main on the X11 display.
#include "app/main.h"

int main(int argc, char** argv) { return app::RunProgram(argc, argv); }
