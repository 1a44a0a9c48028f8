// A small plant of two databases for the value, write and object tests, with a fixed clock.
#pragma once

#include "SimFixture.h"

inline const char *kPlant = "user sis secret\n"
                            "database W3 ED=Plant3\n"
                            "node W3.U1 ED=Unit1\n"
                            "point W3.U1.LOAD type=0 ED=Load EU=MW LL=150 HL=600 BV=0 TV=660 "
                            "signal=constant value=42.5 step=60\n"
                            "point W3.U1.FLAG type=1 signal=steps values=0,1 period=120 step=60\n"
                            "point W3.U1.TEMP type=4 signal=ramp from=0 to=3600 period=3600 "
                            "step=60\n"
                            "database W4\n"
                            "node W4.U9\n"
                            "point W4.U9.COUNT type=3 signal=constant value=7 step=60\n";

// On a step boundary of every point.
constexpr int kNow = kT0 + 600;

class Plant : public Sim
{
protected:
    void startPlant(uint32_t version = rtdbsim::kVersion30200)
    {
        options.fixed_time = kNow;
        startServer(version, true, kPlant);
    }
    int id(const char *name) const { return server->id_of(name); }
};
