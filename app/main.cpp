/*
 * Passes the command line to exe_main and returns its result as the exit status.
 */
#include "app/exe_main.h"

int main(int argc, char **argv)
{
    return exe_main(argc, argv);
}
