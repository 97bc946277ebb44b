/*
 * Passes the command line to zelasm unchanged; its result becomes the exit status.
 */
#include "zelasm.h"

int main(int argc, char** argv)
{
    return zelasm(argc, argv);
}
