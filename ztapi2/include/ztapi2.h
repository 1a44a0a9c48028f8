/* Client library of the real-time database server: the flat function interface.
 *
 * Every function returns one of the ZT2_* codes below unless its comment says otherwise.
 * The library allocates every handle and result it hands out; the caller frees each with
 * its own function. No function throws. */
#ifndef ZTAPI2_H
#define ZTAPI2_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZT2_API __attribute__((visibility("default")))
#else
#define ZT2_API
#endif

enum {
    ZT2_OK = 0,
    ZT2_NOT_CONNECTED = -98,
    ZT2_SOCKET_ERROR = -97,
    ZT2_NO_MEMORY = -96,
    ZT2_NOT_SUPPORTED = -11,
    ZT2_ERROR_REPLY = -10,
    ZT2_NULL_OBJECT = -1
};

/* Options of zt2_init. */
enum {
    ZT2_OPT_ISOLATOR1 = 1,
    ZT2_OPT_ISOLATOR2 = 2,
    ZT2_OPT_WRITER = 8,
    ZT2_OPT_PRINT_CONNECT = 0x100,
    ZT2_OPT_WRITER_LOG = 0x200
};

/* Value types of points and writes. */
enum { ZT2_FLOAT32 = 0, ZT2_DIGITAL = 1, ZT2_INT16 = 2, ZT2_INT32 = 3, ZT2_DOUBLE = 4 };

typedef struct zt2_connection zt2_connection; /* connection handle; null means failure */
typedef struct zt2_group zt2_group; /* list of upper-cased point names */
typedef struct zt2_result zt2_result; /* history of one point */
typedef struct ZTObject ZTObject; /* a point, node or database object; fields by two-letter code */

/* One row of a statistics history (type 15), in the order of the server's row. The status is the
 * row's 16-bit word; the two bytes after it are always zero, so the record stays 64 bytes. */
typedef struct ZTStatValue {
    int time;
    short status;
    double values[3];
    int counts[2];
    double more_values[3];
} ZTStatValue;

ZT2_API zt2_connection *zt2_init(int options, const char *host, int port, int timeout_s,
    const char *user, const char *password, const char *storage_location, int storage_capacity);
ZT2_API void zt2_close(zt2_connection *handle);
/* 0 connected, -1 otherwise. */
ZT2_API int zt2_status(zt2_connection *handle);
/* Why the last failed call of this thread failed, in the library's words ("" when none said):
 * the library writes nothing on the standard streams. Valid until the thread's next call. */
ZT2_API const char *zt2_last_error(void);
/* What kind of failure that was, for a caller that says it in its own words. */
enum {
    ZT2_FAILED_NONE = 0,
    ZT2_FAILED_OTHER = 1,
    ZT2_FAILED_CONNECT = 2, /* no connection: host unknown, nothing listening, no answer */
    ZT2_FAILED_GREETING = 3, /* connected, but a server that greets did not within the time-out */
    ZT2_FAILED_LOGIN = 4, /* the server refused the user name or the password */
    ZT2_FAILED_LOGIN_BROKEN = 5, /* the login exchange broke off */
    ZT2_FAILED_SCHEME = 6 /* logged in, but the server's scheme or object tree was not read */
};
ZT2_API int zt2_last_error_kind(void);

ZT2_API zt2_group *zt2_new_group(void);
ZT2_API void zt2_add_group_point(zt2_group *group, const char *name);
ZT2_API int zt2_group_size(zt2_group *group);
ZT2_API void zt2_free_group(zt2_group *group);

ZT2_API int zt2_get_system_time(zt2_connection *handle, int *time);
/* Seconds since 1970-01-01 UTC of a local calendar time (daylight saving off), or -1. */
ZT2_API int zt2_encode_time(int year, int month, int day, int hour, int minute, int second);
ZT2_API void zt2_decode_time(
    int time, int *year, int *month, int *day, int *hour, int *minute, int *second);
ZT2_API int zt2_pointer_to_array(const void *source, void *target, int n);

/* History types: 0 raw, 1 and 2 value records, 8 to 14 timed doubles, 15 statistics. */
ZT2_API int zt2_get_history_byid(zt2_connection *handle, int n, const int *ids, const int *types,
    int start, int end, int interval, zt2_result **results, int *errors);
ZT2_API int zt2_get_history_byname(zt2_connection *handle, zt2_group *group, const int *types,
    int start, int end, int interval, zt2_result **results, int *errors);
ZT2_API int zt2_num_rows(zt2_result *result);
/* 1 with the next row, 0 when none is left. Rows come out in the reverse of their arrival;
 * the server sends them newest first, so times ascend. */
ZT2_API int zt2_fetch_timed_value(
    zt2_result *result, int *time, unsigned short *status, double *value);
ZT2_API int zt2_fetch_stat_value(zt2_result *result, ZTStatValue *row);
ZT2_API void zt2_free_result(zt2_result *result);
/* The arrays stay owned by the result until zt2_free_result. */
ZT2_API int zt2_raw_to_span(
    zt2_result *result, int *count, int **times, unsigned short **statuses, double **values);
ZT2_API int zt2_get_histroy_top_byid(zt2_connection *handle, int id, int type, int start, int end,
    int interval, int max_rows, int *times, unsigned short *statuses, double *values, int *count);
ZT2_API int zt2_get_histroy_top_byname(zt2_connection *handle, const char *name, int type,
    int start, int end, int interval, int max_rows, int *times, unsigned short *statuses,
    double *values, int *count);

/* Realtime values and snapshots. Per-point server codes go to errors[i]. */
ZT2_API int zt2_get_id_byname(zt2_connection *handle, zt2_group *group, int *ids);
ZT2_API int zt2_get_value_byid(zt2_connection *handle, int n, const int *ids, int *times,
    unsigned short *statuses, double *values, int *errors);
ZT2_API int zt2_get_value_byname(zt2_connection *handle, zt2_group *group, int *times,
    unsigned short *statuses, double *values, int *errors);
/* A point without a row at exactly `time` keeps status 0x8000 and value 0.0. */
ZT2_API int zt2_get_snap_byid(zt2_connection *handle, int n, const int *ids, int time,
    unsigned short *statuses, double *values, int *errors);
ZT2_API int zt2_get_snap_byname(zt2_connection *handle, zt2_group *group, int time,
    unsigned short *statuses, double *values, int *errors);

/* Writes. In isolator mode 1 they return 0 once sent; in mode 2 the result of receiving the
 * one-byte acknowledgement. */
ZT2_API int zt2_write_value(zt2_connection *handle, int value_type, int n, const int *ids, int time,
    const unsigned short *statuses, const double *values, int *errors);
ZT2_API int zt2_write_value_tm(zt2_connection *handle, int value_type, int n, const int *ids,
    const int *times, const unsigned short *statuses, const double *values, int *errors);
/* `statuses` is not read. */
ZT2_API int zt2_write_value_only(zt2_connection *handle, int value_type, int n, const int *ids,
    int time, int statuses, const double *values, int *errors);
/* At most 100000 records per call. */
ZT2_API int zt2_write_histroy_byid(zt2_connection *handle, int value_type, int id, int n,
    const int *times, const unsigned short *statuses, const double *values, int *error);
ZT2_API int zt2_write_histroy_byname(zt2_connection *handle, int value_type, const char *name,
    int n, const int *times, const unsigned short *statuses, const double *values, int *error);
ZT2_API int zt2_write_snap(zt2_connection *handle, int value_type, int n, const int *ids, int time,
    const unsigned short *statuses, const double *values, int *errors);
ZT2_API int zt2_write_cache_one(zt2_connection *handle, int value_type, int id, int n,
    const int *times, const unsigned short *statuses, const double *values, int *error);
/* Records are grouped by id; every record of an id receives that id's server code. */
ZT2_API int zt2_write_cache(zt2_connection *handle, int value_type, int n, const int *ids,
    const int *times, const unsigned short *statuses, const double *values, int *errors);

/* Objects. Each object is freed with zt2_free_object, each array of objects (objects
 * included) with zt2_free_list. */
ZT2_API int zt2_get_object_byname(
    zt2_connection *handle, zt2_group *group, ZTObject **objects, int *errors);
ZT2_API int zt2_get_object_byid(
    zt2_connection *handle, int n, const int *ids, ZTObject **objects, int *errors);
/* An empty list gives *count 0 and no array. */
ZT2_API int zt2_get_child(
    zt2_connection *handle, const char *parent_path, int *count, ZTObject ***children);
/* Items of class 14 carrying only "ID" and "PN". */
ZT2_API int zt2_get_child_idname(
    zt2_connection *handle, const char *parent_path, int *count, ZTObject ***items);
ZT2_API int zt2_get_database(zt2_connection *handle, int *count, ZTObject ***databases);
/* Null when the scheme has no such class. */
ZT2_API ZTObject *zt2_new_object(zt2_connection *handle, const char *name, int class_number);
/* 0, or -1 (empty buffer) for a null object or a code the class lacks. */
ZT2_API int zt2_object_get_string(ZTObject *object, const char *code, char *buffer, int length);
ZT2_API int zt2_object_get_int(ZTObject *object, const char *code);
ZT2_API double zt2_object_get_double(ZTObject *object, const char *code);
ZT2_API void zt2_object_set_string(ZTObject *object, const char *code, const char *text);
ZT2_API void zt2_object_set_int(ZTObject *object, const char *code, int value);
ZT2_API void zt2_object_set_double(ZTObject *object, const char *code, double value);
ZT2_API void zt2_free_object(ZTObject *object);
/* n < 0 frees only the array. */
ZT2_API void zt2_free_list(int n, ZTObject **array);
/* mode 0 to 4: commands 110, 120, 130, 140 (delete), 150. The number of objects the server
 * accepted, or a negative code. */
ZT2_API int zt2_modify_object(zt2_connection *handle, int mode, const char *parent_path, int n,
    ZTObject **objects, int *errors);

/* Reading back what a buffered writer stored in its folder, independently of any connection. */
typedef struct zt2_buffer_reader zt2_buffer_reader;
typedef struct zt2_buffer_batch zt2_buffer_batch;
/* Null with *error_text set (valid for the rest of the process) when the folder cannot be
 * listed. Times are seconds since 1970; files are chosen by their local dates. */
ZT2_API zt2_buffer_reader *zt2_buffer_open(
    const char *folder, int begin_time, int end_time, const char **error_text);
/* Null when no further records lie in the range. The records stay valid until the next
 * zt2_buffer_next or zt2_buffer_close on the same reader. */
ZT2_API zt2_buffer_batch *zt2_buffer_next(zt2_buffer_reader *reader);
/* 1 with the record at the cursor stored and the cursor advanced; 0 when exhausted. */
ZT2_API int zt2_buffer_get_from_result(
    zt2_buffer_batch *batch, int *id, int *time, unsigned short *status, double *value);
ZT2_API void zt2_buffer_free_result(zt2_buffer_batch *batch);
ZT2_API void zt2_buffer_close(zt2_buffer_reader *reader);

/* Buffered writer: values go to the server at once while it is reachable, into compressed
 * files of the storage folder while it is not, and up as history when it is back. */
typedef struct zt_writer zt_writer;

/* transfer_protocol 1 connects at once. `option` is passed to the writer's own connections
 * (without ZT2_OPT_WRITER); ZT2_OPT_PRINT_CONNECT also prints the upload timing,
 * ZT2_OPT_WRITER_LOG sends status lines to "zt.writer.log". Null when the writer cannot be
 * made; never because the server is unreachable. */
ZT2_API zt_writer *zt_writer_open(int transfer_protocol, const char *server_address,
    int server_port, const char *client_name, const char *client_password, int timeout,
    const char *storage_location, int storage_capacity, int option, zt2_connection *owner);
ZT2_API void zt_writer_set_property_int(zt_writer *writer, const char *key, int value);
ZT2_API void zt_writer_set_property_string(zt_writer *writer, const char *key, const char *value);
/* kind 1 boolean, 0 analog; deadband_mode 1 absolute, 2 fraction of (high - low). The first
 * property of an id stays. Properties reach the filters only when set before the first send. */
ZT2_API void zt_writer_set_point_property(zt_writer *writer, int id, int kind, double low,
    double high, int deadband_mode, double deadband);
/* -1 for a key never set. */
ZT2_API int zt_writer_get_status(zt_writer *writer, const char *key);
/* Values before statuses. 0 also when the values were kept for storing; -10 for a value type
 * outside 0..4, a negative count or a missing array, -96 when the batch cannot be held. */
ZT2_API int zt_writer_send(zt_writer *writer, int value_type, int n, const int *ids,
    const int *times, const double *values, const unsigned short *statuses, int *errors);
ZT2_API void zt_writer_close(zt_writer *writer);

/* The writer of a handle opened with ZT2_OPT_WRITER; nothing (-1) on other handles. */
ZT2_API void zt2_buffer_set_int(zt2_connection *handle, const char *key, int value);
ZT2_API void zt2_buffer_set_string(zt2_connection *handle, const char *key, const char *value);
/* An analog point's deadband is a fraction of a zero span here, so every value passes. */
ZT2_API void zt2_buffer_set_point(zt2_connection *handle, int id, int kind, double deadband);
ZT2_API int zt2_buffer_get_status(zt2_connection *handle, const char *key);

#ifdef __cplusplus
}
#endif

#endif
