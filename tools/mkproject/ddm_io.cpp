#include "ddm_io.h"

namespace mkproject {

namespace {

// The DDM has reported the failure through dmOnError already, which ends
// the program; a failure that comes back anyway must not pass unnoticed.
void failed(const std::string &what)
{
    throw WriteError(what + ": " + dmErrorText());
}

}  // namespace

NewCell::NewCell(DmProjectKey *project, const std::string &name, const char *view)
    : _key(dmCheckOut(project, name.c_str(), view, DM_NEW_CELL))
{
    if (_key == nullptr) failed(std::string(view) + "/" + name);
}

NewCell::~NewCell()
{
    if (_key != nullptr) dmCheckIn(_key, DM_ABANDON);
}

void NewCell::commit()
{
    const std::string name = _key->cell;
    if (dmCheckIn(_key, DM_RELEASE) != 0) failed(name);
    _key = nullptr;
}

Stream::Stream(const NewCell &cell, const char *name)
    : _key(dmOpenStream(cell.key(), name, "w")), _name(std::string(cell.name()) + "/" + name)
{
    if (_key == nullptr) failed(_name);
}

Stream::~Stream()
{
    if (_key != nullptr) dmCloseStream(_key, DM_ABANDON);
}

void Stream::put(int format)
{
    if (dmPutDesignData(_key, format) != 0) failed(_name);
}

void Stream::print(const std::string &text)
{
    if (dmStreamPrintf(_key, "%s", text.c_str()) < 0) throw WriteError(_name + ": write error");
}

void Stream::close()
{
    // A failed close is reported by the library; the key stays open and
    // the destructor abandons it.
    if (dmCloseStream(_key, DM_KEEP) != 0) failed(_name);
    _key = nullptr;
}

void emptyStream(const NewCell &cell, const char *name)
{
    Stream(cell, name).close();
}

}  // namespace mkproject
