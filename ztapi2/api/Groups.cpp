/*
 * Collects point names for the by-name reads, upper-casing ASCII letters on entry so every request
 * carries them in one case; a null group counts as size 0.
 */
#include "ztapi2/api/Exchange.h"

using namespace Dravon;

extern "C" {

zt2_group *zt2_new_group(void)
{
    return new (std::nothrow) zt2_group;
}

void zt2_add_group_point(zt2_group *group, const char *name)
{
    if (!group || !name)
        return;
    // Exceptions such as failed allocation stop at the C boundary and leave the list as it was.
    try {
        std::string upper(name);
        for (char &ch : upper)
            if (ch >= 'a' && ch <= 'z')
                ch = char(ch - 'a' + 'A');
        group->names.push_back(std::move(upper));
    } catch (...) {
    }
}

int zt2_group_size(zt2_group *group)
{
    return group ? int(group->names.size()) : 0;
}

void zt2_free_group(zt2_group *group)
{
    delete group;
}

} // extern "C"
