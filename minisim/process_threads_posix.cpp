// Thread count on Linux: the entries of /proc/self/task.
#include <dirent.h>

#include "process_threads.h"

namespace minisim {

int processThreadCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) {
        return -1;
    }
    int count = 0;
    while (const dirent* entry = readdir(tasks)) {
        count += entry->d_name[0] != '.';
    }
    closedir(tasks);
    return count;
}

}  // namespace minisim
