/*
 * Builds once a catalogue of virtual fields, each a two-letter code, a number and a column name of
 * "coreSql" followed by a word, and gives out per-kind lists of pointers into it. Those pointers
 * stay valid because the catalogue is a function-local static that is not changed after it is
 * built. Column lookups compare names without regard to case.
 */
#include "ztapi2/protocol/VirtualFields.h"

#include <cstring>
#include <strings.h>

namespace Dravon
{

namespace
{

// These 46 codes take the numbers 12 to 57 in this order, so the order matters: inserting one
// renumbers every code after it.
const char *const kNumbered[] = { "AP", "AR", "AN", "PD", "FS", "BP", "BV", "CP", "BC", "CT", "DB",
    "DT", "DD", "ED", "DL", "EU", "EX", "FL", "FM", "FQ", "HL", "HW", "HI", "IV", "KR", "KT", "KZ",
    "LC", "LL", "LG", "MT", "MA", "MP", "MZ", "PT", "ND", "PO", "RS", "RT", "SG", "ST", "TP", "TT",
    "TV", "TL", "SY" };

// A code with no word keeps the code itself: "PN" gives "Name", but "AP" stays "AP".
const char *columnWord(const char *code)
{
    static const char *const words[][2] = {
        { "ID", "ID" },
        { "PN", "Name" },
        { "GN", "GlobalName" },
        { "TM", "Time" },
        { "AS", "Status" },
        { "AV", "Value" },
        { "IN", "Interval" },
        { "AN", "AliasName" },
        { "PD", "ArchivePeriod" },
        { "FS", "ArchiveSize" },
        { "BC", "Compatible" },
        { "CT", "ConfigTime" },
        { "DD", "DataDir" },
        { "ED", "Description" },
        { "DL", "DiskLimit" },
        { "HI", "HiacsNodes" },
        { "LG", "LogLevel" },
        { "MT", "MaxThreads" },
        { "MA", "MirrorAddress" },
        { "MP", "MirrorPort" },
        { "MZ", "MirrorSize" },
        { "ND", "ParentID" },
        { "PO", "Port" },
        { "TL", "TimeLimit" },
        { "SY", "TimeSync" },
        { "TO", "Timeout" },
    };
    for (const auto &w : words)
        if (std::strcmp(w[0], code) == 0)
            return w[1];
    return code;
}

std::vector<VirtualField> build()
{
    std::vector<VirtualField> all;
    auto add = [&](const char *code, int number) {
        // For example, "PN" with number 2 gets the column "coreSqlName".
        all.push_back({ code, number, std::string("coreSql") + columnWord(code) });
    };
    const char *const first[] = { "ID", "PN", "GN", "TM", "AS", "AV", "IN" };
    for (int i = 0; i < 7; ++i)
        add(first[i], i + 1);
    // The number 8 is skipped; ZL, TO and ZH take 9 to 11.
    add("ZL", 9);
    add("TO", 10);
    add("ZH", 11);
    int number = 12;
    for (const char *code : kNumbered)
        add(code, number++);
    return all;
}

const VirtualField *byCode(const char *code)
{
    // A linear scan that returns the first match. Every code in the lists of virtualTableFields is
    // in the catalogue, so those lists hold no null.
    for (const VirtualField &f : virtualFieldCatalogue())
        if (std::strcmp(f.code, code) == 0)
            return &f;
    return nullptr;
}

} // namespace

const std::vector<VirtualField> &virtualFieldCatalogue()
{
    static const std::vector<VirtualField> all = build();
    return all;
}

std::vector<const VirtualField *> virtualTableFields(int kind)
{
    static const char *const realtime[] = { "ID", "PN", "TM", "AS", "AV", "GN" };
    static const char *const archive[] = { "ID", "PN", "TM", "AS", "AV", "IN", "GN" };
    static const char *const database[]
        = { "ID", "PN", "GN", "PD", "FS", "CT", "DD", "ED", "DL", "HI", "TL" };
    static const char *const node[]
        = { "ID", "PN", "GN", "AR", "CT", "ED", "FQ", "LC", "ND", "RT" };
    static const char *const point[] = { "ID", "PN", "GN", "AP", "AR", "AN", "BP", "BV", "CP", "CT",
        "DB", "DT", "ED", "EU", "EX", "FL", "FM", "FQ", "HL", "HW", "IV", "KR", "KT", "KZ", "LC",
        "LL", "PT", "ND", "RS", "RT", "SG", "ST", "TP", "TT", "TV", "TO", "ZH", "ZL" };
    std::vector<const VirtualField *> out;
    auto take = [&](const auto &codes) {
        for (const char *code : codes)
            out.push_back(byCode(code));
    };
    // Any other kind gives an empty list; the order of the codes is the order of the columns.
    if (kind == 0)
        take(realtime);
    else if (kind >= 1 && kind <= 7)
        take(archive);
    else if (kind == 8)
        take(database);
    else if (kind == 9)
        take(node);
    else if (kind == 10)
        take(point);
    return out;
}

const VirtualField *findVirtualColumn(
    const std::vector<const VirtualField *> &table, const std::string &column)
{
    // The first column that matches without regard to case wins.
    for (const VirtualField *f : table)
        if (strcasecmp(f->column.c_str(), column.c_str()) == 0)
            return f;
    return nullptr;
}

} // namespace Dravon
