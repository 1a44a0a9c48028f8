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

/* One row of a statistics history (type 15), in the order of the server's row. */
typedef struct ZTStatValue {
    int time;
    int status;
    double values[3];
    int counts[2];
    double more_values[3];
} ZTStatValue;

ZT2_API zt2_connection *zt2_init(int options, const char *host, int port, int timeout_s,
    const char *user, const char *password, const char *storage_location, int storage_capacity);
ZT2_API void zt2_close(zt2_connection *handle);
/* 0 connected, -1 otherwise. */
ZT2_API int zt2_status(zt2_connection *handle);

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

#ifdef __cplusplus
}
#endif

#endif
