// main.cpp: the program's entry: the argument text and the mode switch.
#include "app/main.h"

namespace app {

std::string ArgumentText(int argc, char** argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            text += ' ';
        text += argv[i];
    }
    return text;
}

void Main(const std::string&) { }

int RunProgram(int argc, char** argv)
{
    Main(ArgumentText(argc, argv));
    return 0;
}

}  // namespace app
