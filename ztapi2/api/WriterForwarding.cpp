// The zt2_buffer_ settings of a handle opened with the writer option go to its writer.
#include "ztapi2/api/Exchange.h"

using namespace Dravon;

extern "C" {

void zt2_buffer_set_int(zt2_connection *handle, const char *key, int value)
{
    if (zt_writer *w = ownedWriter(handle))
        zt_writer_set_property_int(w, key, value);
}

void zt2_buffer_set_string(zt2_connection *handle, const char *key, const char *value)
{
    if (zt_writer *w = ownedWriter(handle))
        zt_writer_set_property_string(w, key, value);
}

void zt2_buffer_set_point(zt2_connection *handle, int id, int kind, double deadband)
{
    if (zt_writer *w = ownedWriter(handle))
        zt_writer_set_point_property(w, id, kind, 0.0, 0.0, 2, deadband);
}

int zt2_buffer_get_status(zt2_connection *handle, const char *key)
{
    zt_writer *w = ownedWriter(handle);
    return w ? zt_writer_get_status(w, key) : -1;
}

} // extern "C"
