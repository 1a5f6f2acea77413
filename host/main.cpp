/*
 * Passes the arguments to host::Run, whose result becomes the exit code.
 */
#include "entry.h"

int main(int argc, char **argv)
{
    return host::Run(argc, argv);
}
