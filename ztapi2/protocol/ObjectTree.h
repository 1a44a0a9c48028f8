// Objects built from a class table (points, nodes, databases) and the tree of the server's
// databases and nodes. Fields are read and written by their two-letter codes.
#pragma once

#include "ztapi2/base/InternalApi.h"
#include "ztapi2/protocol/Scheme.h"
#include "ztapi2/protocol/Wire.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Dravon
{

class ZT_INTERNAL_API ZTObjectImpl
{
public:
    explicit ZTObjectImpl(const TableInfo *table);
    virtual ~ZTObjectImpl();
    ZTObjectImpl(const ZTObjectImpl &) = default;

    // Children; a plain object has none.
    virtual bool addChild(std::unique_ptr<ZTObjectImpl> child);
    virtual std::unique_ptr<ZTObjectImpl> removeChild(const std::string &name);
    virtual ZTObjectImpl *childById(int32_t id) const;
    virtual ZTObjectImpl *childByName(const std::string &name) const;
    virtual void listChildren(std::vector<ZTObjectImpl *> &out, bool byId = false) const;
    virtual int childCount() const;
    virtual const char *className() const { return "Object"; }
    virtual std::unique_ptr<ZTObjectImpl> clone() const;

    int32_t id() const;
    void setId(int32_t id);
    std::string name() const;
    void setName(const std::string &name);
    int databaseId() const { return (id() >> 20) & 0xFFF; }

    // A code the class lacks reads as 0 with status 65535.
    int getInt(const char *code, int *status = nullptr) const;
    double getDouble(const char *code, int *status = nullptr) const;
    // The text form cut to length - 1 and terminated; -1 for a code the class lacks.
    int getString(const char *code, char *buffer, int length) const;
    // Stores into the field; a code the class lacks is ignored.
    void setInt(const char *code, int value);
    void setDouble(const char *code, double value);
    void setString(const char *code, const char *text);
    // Takes over another object's record, texts and flag; -1 for another class, 1 when
    // something changed, 0 otherwise.
    int assign(const ZTObjectImpl &other);

    // Edits as a user makes them, with the point rules; each answers -1 when refused, 0 when
    // nothing changed, 1 when the field was set.
    int editText(const char *code, const std::string &text);
    int editDouble(const char *code, double value);
    int editInt(const char *code, int value);
    // An editable field of the record from text; `text` receives the value as stored.
    int editFromText(const char *code, std::string &text);

    // The object after its kind byte (the caller has read it): 0, or -97 when the bytes
    // are missing or a text is longer than its field.
    int decode(WireReader &in, int32_t serverVersion);
    // Class byte, record and texts, as a modification request carries them.
    int encode(WireWriter &out, int32_t serverVersion) const;

    const TableInfo *table;
    std::vector<uint8_t> record;
    std::vector<uint8_t> realtime;
    std::vector<uint8_t> third;
    std::vector<std::optional<std::string>> texts;
    int classNumber;
    int32_t storedNumber = 0;
    int flag = 0; // "LC" after the last edit

private:
    const uint8_t *fieldBytes(const FieldInfo &f) const;
    uint8_t *fieldBytes(const FieldInfo &f);
    int statusOf(const FieldInfo &f) const;
};

class ZT_INTERNAL_API ZTAbstractNode : public ZTObjectImpl
{
public:
    using ZTObjectImpl::ZTObjectImpl;
    ZTAbstractNode(const ZTAbstractNode &other);
    ~ZTAbstractNode() override;
    bool addChild(std::unique_ptr<ZTObjectImpl> child) override;
    std::unique_ptr<ZTObjectImpl> removeChild(const std::string &name) override;
    ZTObjectImpl *childById(int32_t id) const override;
    ZTObjectImpl *childByName(const std::string &name) const override;
    void listChildren(std::vector<ZTObjectImpl *> &out, bool byId = false) const override;
    int childCount() const override { return int(byName_.size()); }
    std::unique_ptr<ZTObjectImpl> clone() const override;

private:
    std::map<std::string, std::unique_ptr<ZTObjectImpl>> byName_;
    std::map<int32_t, ZTObjectImpl *> byId_;
};

class ZT_INTERNAL_API ZTDatabase : public ZTAbstractNode
{
public:
    using ZTAbstractNode::ZTAbstractNode;
    const char *className() const override { return "Database"; }
    std::unique_ptr<ZTObjectImpl> clone() const override;
};

class ZT_INTERNAL_API ZTRoot : public ZTAbstractNode
{
public:
    explicit ZTRoot(const TableInfo *table);
    const char *className() const override { return "Root"; }
};

} // namespace Dravon
