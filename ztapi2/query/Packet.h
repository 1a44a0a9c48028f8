// Request packets of the query classes: one 32-bit mask in the header, framed messages cut
// into chunks of about 32 KiB.
#pragma once

#include "ztapi2/base/InternalApi.h"
#include "ztapi2/protocol/Wire.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace Dravon::zeltor
{

constexpr uint32_t kSubIdByName = 0x21000000;
constexpr uint32_t kSubValue = 0x23000000;
// The function interface's table of child ids and names. Not the realtime sub-command: the
// server answers that with value records, which the child parser would read as ids and names.
constexpr uint32_t kSubChildIdName = 0x24000000;
constexpr uint32_t kSubHistory = 0x29000000;
constexpr uint32_t kMaskIds = 0;
constexpr uint32_t kMaskNames = 1;
constexpr size_t kChunkLimit = 32512;
constexpr size_t kMaxNameLength = 0xFFFF;

class ZT_INTERNAL_API PacketBase
{
public:
    PacketBase(int32_t command, uint32_t subCommand, uint32_t mask)
        : command_(command)
        , subCommand_(subCommand)
        , mask_(mask)
    {
    }
    virtual ~PacketBase() = default;

    // Empties the packet (its units too) and writes the header.
    void begin(bool framed);
    // Mask and count into the header, the trailing magic, the last chunk closed.
    void end();
    // After end() the bits go into the header already written.
    void setMask(uint32_t bits);

    bool ended() const { return ended_; }
    int32_t count() const { return count_; }
    const std::vector<uint8_t> &bytes() const { return out_.data; }

protected:
    virtual void clearUnits() { }
    // Closes the chunk when it has grown to the limit; before each unit.
    void chunkCheck();
    void unitWritten() { ++count_; }
    ByteWriter out_;

private:
    int32_t command_;
    uint32_t subCommand_;
    uint32_t mask_;
    bool framed_ = false;
    bool ended_ = false;
    long magicAt_ = -1;
    size_t chunkAt_ = 0;
    int32_t count_ = 0;
};

struct ZT_INTERNAL_API ZTGlobalID {
    int32_t id = 0;
    void write(WireWriter &w) const { w.i32(id); }
};

// Upper-cased (ASCII letters only) as it is kept; at most kMaxNameLength bytes.
struct ZT_INTERNAL_API ZTGlobalName {
    explicit ZTGlobalName(const char *text);
    std::string name;
    void write(WireWriter &w) const { w.text(name); }
};

struct ZT_INTERNAL_API HisSelectUnitT {
    int32_t id = 0;
    int32_t mode = 0;
    int32_t start = 0;
    int32_t end = 0;
    int32_t interval = 0;
    void write(WireWriter &w) const;
};

template <typename Unit> class UnitPacketT : public PacketBase
{
public:
    using PacketBase::PacketBase;
    void add(const Unit &unit)
    {
        chunkCheck();
        units_.push_back(unit);
        unit.write(out_);
        unitWritten();
    }
    const std::vector<Unit> &units() const { return units_; }

protected:
    void clearUnits() override { units_.clear(); }

private:
    std::vector<Unit> units_;
};

class IDSelectPacket final : public UnitPacketT<ZTGlobalName>
{
public:
    IDSelectPacket()
        : UnitPacketT(kCmdSelect, kSubIdByName, kMaskNames)
    {
    }
};

template <typename Unit> class ValueSelectPacket final : public UnitPacketT<Unit>
{
public:
    explicit ValueSelectPacket(uint32_t subCommand = kSubValue)
        : UnitPacketT<Unit>(
            kCmdSelect, subCommand, std::is_same_v<Unit, ZTGlobalName> ? kMaskNames : kMaskIds)
    {
    }
};

class HistorySelectPacket final : public UnitPacketT<HisSelectUnitT>
{
public:
    HistorySelectPacket()
        : UnitPacketT(kCmdSelect, kSubHistory, kMaskIds)
    {
    }
};

} // namespace Dravon::zeltor
