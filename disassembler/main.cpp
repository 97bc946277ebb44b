/*
 * Hands the command line to zeldisas and exits with its result.
 */
#include "zeldisas.h"

int main(int argc, char** argv)
{
    return zeldisas(argc, argv);
}
