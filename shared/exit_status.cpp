/*
 * Lets a failed final flush override the status passed in.
 */
#include "exit_status.h"

#include "../host/console.h"

int end_run(ExitStatus status)
{
    if (console_flush())
        return status;
    console_error("Could not write file: standard output\n");
    return EXIT_STOPPED;
}
