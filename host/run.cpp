/*
 * Hands a run's start, environment lookups and descriptor count to the system layer, with
 * temp_files_interrupted as interrupt cleanup.
 */
#include "run.h"

#include "dos_name.h"
#include "system.h"
#include "temp_file.h"

#include <cstdlib>

void host_start_run()
{
    forget_names();
    sys_start_run(temp_files_interrupted);
}

const char* host_environment(const char* name)
{
    return std::getenv(name);
}

int descriptors_free(int most)
{
    return sys_descriptors_free(most);
}
