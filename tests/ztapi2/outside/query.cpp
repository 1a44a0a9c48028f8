// A user's program of the query classes: ids, one hour of sampled history, realtime values.
#include "ZTCmd.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace Dravon::zeltor;

// Expects host, port, user and password; each failing step returns its own code from 1 to 6.
int main(int argc, char **argv)
{
    if (argc != 5)
        return 2;
    Zeltor *z = zeltorConnect(argv[1], std::atoi(argv[2]), 5, argv[3], argv[4]);
    if (!z)
        return 1;
    ZTCmd cmd(z);
    // One name is given in lower case while the printout uses the upper-case form.
    const char *names[] = { "W3.U1.LOAD", "w3.u1.flag", "W3.U1.SET" };
    int ids[3] = {};
    if (!cmd.idSelect(names, 3, ids))
        return 3;
    std::printf("W3.U1.FLAG id=%d\n", ids[1]);

    // 2026-01-01 00:00 to 01:00 UTC at 60 s.
    const long starts[] = { 1767225600 }, ends[] = { 1767225600 + 3600 };
    const int intervals[] = { 60 };
    // Only ids[0] is queried, with one start, end and interval.
    std::unique_ptr<ZTResult> r(cmd.sampleValSelectByID(ids, 1, starts, ends, intervals));
    if (!r || !r->objSet(0))
        return 4;
    int rows = 0;
    long t = 0;
    short s = 0;
    double v = 0, first = 0, last = 0;
    // The guard is needed because the do-while reads a row before testing unitNext.
    if (r->unitCount() > 0) {
        do {
            if (!r->timedValueGet(&t, &s, &v))
                return 5;
            if (rows++ == 0)
                first = v;
            last = v;
        } while (r->unitNext());
    }
    // The server sends the newest row first.
    std::printf("W3.U1.LOAD rows=%d first=%g last=%g\n", rows, last, first);

    int times[3];
    short statuses[3];
    double values[3];
    // Realtime values are fetched for all three ids into parallel arrays.
    if (!cmd.dyValSelectByID(ids, 3, times, statuses, values))
        return 6;
    std::printf("realtime %g %g %g\n", values[0], values[1], values[2]);
    zeltorClose(z);
    return 0;
}
