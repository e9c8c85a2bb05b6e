// SPDX-License-Identifier: GPL-3.0-or-later
#include "VelmarDispatcher.h"

int main(int argc, char **argv)
{
    // Hands the arguments on unchanged; the process exits with whatever status that call returns.
    return VelmarDispatcher::main(argc, argv);
}
