/*
 * Program entry: passes the command line straight to the shell's run function.
 */
#include "shell/run.h"

int main(int argc, char** argv)
{
    kv::shell::run(argc, argv);
}
