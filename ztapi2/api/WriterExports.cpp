/*
 * C entry points for the writer: a zt_writer handle is a Writer pointer cast in place, created by
 * zt_writer_open and deleted by zt_writer_close. Every entry catches all exceptions, so none
 * crosses the C boundary; setters then fail without a sign, and the others report null, -1 or
 * ZT2_NO_MEMORY.
 */
#include "ztapi2/api/Exchange.h"
#include "ztapi2/writer/Writer.h"

using namespace Dravon;
using Dravon::writer::Writer;

namespace
{

Writer *writerOf(zt_writer *handle)
{
    return reinterpret_cast<Writer *>(handle);
}

// Null becomes an empty string, since std::string cannot be built from a null pointer.
std::string textOf(const char *text)
{
    return text ? std::string(text) : std::string();
}

} // namespace

extern "C" {

zt_writer *zt_writer_open(int transfer_protocol, const char *server_address, int server_port,
    const char *client_name, const char *client_password, int timeout, const char *storage_location,
    int storage_capacity, int option, zt2_connection *owner)
try {
    writer::WriterArguments a;
    a.transferProtocol = transfer_protocol;
    a.serverAddress = textOf(server_address);
    a.serverPort = server_port;
    a.clientName = textOf(client_name);
    a.clientPassword = textOf(client_password);
    a.timeout = timeout;
    a.storageLocation = textOf(storage_location);
    a.storageCapacity = storage_capacity;
    a.option = option;
    a.owner = connectionOf(owner);
    // A throwing Writer constructor or a failed allocation yields null.
    return reinterpret_cast<zt_writer *>(new Writer(a));
} catch (...) {
    return nullptr;
}

void zt_writer_set_property_int(zt_writer *handle, const char *key, int value)
try {
    // A null handle or key is ignored without a sign.
    if (handle && key)
        writerOf(handle)->config().setInt(key, value);
} catch (...) {
}

void zt_writer_set_property_string(zt_writer *handle, const char *key, const char *value)
try {
    if (handle && key)
        writerOf(handle)->config().setString(key, textOf(value));
} catch (...) {
}

void zt_writer_set_point_property(zt_writer *handle, int id, int kind, double low, double high,
    int deadband_mode, double deadband)
try {
    // Only the handle is checked; the numbers go to the configuration as given.
    if (handle)
        writerOf(handle)->config().addPointProperty(
            id, writer::PointProperty { kind, low, high, deadband_mode, deadband });
} catch (...) {
}

int zt_writer_get_status(zt_writer *handle, const char *key)
try {
    // -1 stands for a null handle or key and for any exception.
    if (!handle || !key)
        return -1;
    return writerOf(handle)->status().get(key);
} catch (...) {
    return -1;
}

int zt_writer_send(zt_writer *handle, int value_type, int n, const int *ids, const int *times,
    const double *values, const unsigned short *statuses, int *errors)
try {
    if (!handle)
        return ZT2_NULL_OBJECT;
    return writerOf(handle)->send(value_type, n, ids, times, values, statuses, errors);
} catch (...) {
    // Only the batch's memory can run out here.
    return ZT2_NO_MEMORY;
}

void zt_writer_close(zt_writer *handle)
try {
    // Deleting a null handle does nothing.
    delete writerOf(handle);
} catch (...) {
}

} // extern "C"
