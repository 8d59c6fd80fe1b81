/*
 * Implements the base channel, a named node with a time stamp and a list of child pointers, and a
 * channel built on it that holds one float. A channel takes the current host context when
 * constructed, and CallChannel marks it with a fresh stamp. Saving writes a tag followed by sized
 * blocks, and loading reads them back in the same order; the float channel runs the base part
 * first and then adds its own tag. Children are referenced, not owned: nothing here deletes them,
 * so a channel about to go must first be taken out of the lists that hold it.
 */
#include <Vantor.h>

#include "path_util.h"

#include <atomic>
#include <chrono>
#include <cstring>

namespace {

// Milliseconds of a monotonic clock, never two equal stamps in the process.
ULONG NextTimeStamp() {
    static const auto start = std::chrono::steady_clock::now();
    static std::atomic<ULONG> last{0};
    // The added 1 makes the first stamp at least 1, apart from the 0 a newly built channel starts
    // with.
    ULONG now = static_cast<ULONG>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count() +
                                   1);
    ULONG prev = last.load();
    ULONG next;
    do {
        // Two calls in the same millisecond still differ: with now 5 and prev 5 the result is 6. A
        // failed exchange reloads prev with the value another thread stored, and next is worked
        // out again from that.
        next = now > prev ? now : prev + 1;
    } while (!last.compare_exchange_weak(prev, next));
    return next;
}

ChannelType MakeType(const char* name, REFGUID own, REFGUID base, LONG flags) {
    ChannelType t;
    vantor::CopyText(t.szTypeName, sizeof t.szTypeName, name);
    t.guidType = own;
    t.guidBaseType = base;
    t.iTypeFlags = flags;
    return t;
}

// Reads one block of a 32-bit value; keeps `value` when the block is missing.
void ReadLong(ZelFileLoader& loader, LONG& value) {
    // A block of another size is not copied, so the caller must put the value to keep into `value`
    // beforehand.
    if (loader.GetSizeDataBlock(false) == sizeof(LONG))
        loader.CopyTagDataToPointer(&value, sizeof value);
    else
        loader.GetSizeDataBlock(true);
}

}  // namespace

// --- Zel_Channel ------------------------------------------------------------

Zel_Channel::Zel_Channel()
    : pHostContext_(Zel_HostContext::GetCurrent()),
      iChildCreationCount_(0),
      iInterfaceType_(0),
      ulTimeStamp_(0),
      pChannelGroup_(nullptr) {
    std::strcpy(szChannelName_, "Channel");
}

// The copy refers to the same host context and keeps the old time stamp, but belongs to no group.
// Copying the group pointer would make the destructor remove a channel that the group never took
// in.
Zel_Channel::Zel_Channel(const Zel_Channel& other)
    : pHostContext_(other.pHostContext_),
      iChildCreationCount_(other.iChildCreationCount_),
      iInterfaceType_(other.iInterfaceType_),
      ulTimeStamp_(other.ulTimeStamp_),
      lstChildren_(other.lstChildren_),
      pChannelGroup_(nullptr) {
    std::memcpy(szChannelName_, other.szChannelName_, sizeof szChannelName_);
}

Zel_Channel& Zel_Channel::operator=(const Zel_Channel& other) {
    if (this == &other) return *this;
    // The group stays: membership belongs to the group, not to the contents.
    pHostContext_ = other.pHostContext_;
    iChildCreationCount_ = other.iChildCreationCount_;
    iInterfaceType_ = other.iInterfaceType_;
    ulTimeStamp_ = other.ulTimeStamp_;
    lstChildren_ = other.lstChildren_;
    std::memcpy(szChannelName_, other.szChannelName_, sizeof szChannelName_);
    return *this;
}

// The derived part is already gone here, so RemoveChannel must use the pointer for identity and
// not expect derived behaviour. The group itself must still be alive.
Zel_Channel::~Zel_Channel() {
    if (pChannelGroup_) pChannelGroup_->RemoveChannel(this);
}

void Zel_Channel::CallChannel() { SetTimeStamp(); }

void Zel_Channel::OneTimeInitialize() {}

void Zel_Channel::DoEvent(int, ULONG) {}

ChannelType Zel_Channel::GetChannelType() {
    return MakeType("Channel", GUID_ZelChannelType, GUID_NULL, 0);
}

bool Zel_Channel::SaveChannel(ZelFileSaver& saver) {
    if (!saver.IsInChannelRecord()) return false;
    // Counts the NUL, so the default name "Channel" is stored as 8 bytes.
    ULONG nameSize = static_cast<ULONG>(std::strlen(szChannelName_) + 1);
    // Copied to LONG so that the block size matches what ReadLong expects, whatever the member's
    // type.
    LONG count = iChildCreationCount_;
    LONG type = iInterfaceType_;
    bool ok = saver.SaveTag("ZLCH");
    // The call stands before `&& ok`, so later writes are still attempted after a failure, while
    // one failure is enough to make the result false.
    ok = saver.SaveBlockSize(nameSize) && ok;
    ok = saver.SaveDataToFile(szChannelName_, nameSize) && ok;
    ok = saver.SaveBlockSize(sizeof count) && ok;
    ok = saver.SaveDataToFile(&count, sizeof count) && ok;
    ok = saver.SaveBlockSize(sizeof type) && ok;
    ok = saver.SaveDataToFile(&type, sizeof type) && ok;
    return ok;
}

// Values are read into locals and stored together at the end. Without a current channel or the tag
// it returns false and changes nothing; once the tag is found, a missing count or type keeps its
// present value and the load still succeeds. The blocks must be read in the order SaveChannel
// writes them.
bool Zel_Channel::LoadChannel(ZelFileLoader& loader, Zel_ChannelGroup*) {
    if (loader.GetCurrentChannel() < 0 || !loader.GetInfoIfTag("ZLCH")) return false;
    char name[sizeof szChannelName_] = {};
    loader.CopyTagDataToPointer(name, sizeof name - 1);  // cut, always terminated
    LONG count = iChildCreationCount_;
    LONG type = iInterfaceType_;
    ReadLong(loader, count);
    ReadLong(loader, type);
    std::memcpy(szChannelName_, name, sizeof szChannelName_);
    iChildCreationCount_ = count;
    iInterfaceType_ = type;
    return true;
}

void Zel_Channel::SetChannelInterfaceType(int type) { iInterfaceType_ = type; }

// Answers for this channel alone and does not search the children. A match is the exact type or
// its direct base type, so a float channel also answers to GUID_ZelFloatValueType. No info, or a
// null GUID, accepts whatever channel this is.
Zel_Channel* Zel_Channel::GetChannelFromChannel(Zel_Channel*, ChildInfo* info) {
    if (!info || info->guidWantedType == GUID_NULL) return this;
    ChannelType t = GetChannelType();
    if (info->guidWantedType == t.guidType || info->guidWantedType == t.guidBaseType) return this;
    return nullptr;
}

ULONG Zel_Channel::GetTimeStamp() { return ulTimeStamp_; }

void Zel_Channel::SetTimeStamp() { ulTimeStamp_ = NextTimeStamp(); }

// Adds the direct children and does not descend to theirs. The lookup by pointer keeps a child
// shared by several channels from being listed twice.
void Zel_Channel::DoDependencyInit(Zel_List* list) {
    if (!list) return;
    for (int i = 0; i < lstChildren_.GetItemCount(); ++i) {
        void* child = lstChildren_.GetItem(i);
        if (list->FindItem(child) < 0) list->AddItem(child);
    }
}

void Zel_Channel::CheckIndexNrRemoval(int index) { lstChildren_.RemoveItem(index); }

Zel_Channel* Zel_Channel::GetInternalChild(int index) { return GetChild(index); }

// Loops because AddChild accepts the same child more than once, and one entry left behind would
// dangle after the channel is destroyed. RemoveChild, in contrast, takes out a single entry.
void Zel_Channel::CheckPublicChannelInstanceRemoval(Zel_Channel* removed, int) {
    int i;
    while ((i = lstChildren_.FindItem(removed)) >= 0) lstChildren_.RemoveItem(i);
}

void Zel_Channel::SetChannelName(const char* name) {
    vantor::CopyText(szChannelName_, sizeof szChannelName_, name);
}

void Zel_Channel::SetChildCreationCount(int count) { iChildCreationCount_ = count; }

void Zel_Channel::AddChild(Zel_Channel* child) {
    if (child) lstChildren_.AddItem(child);
}

bool Zel_Channel::RemoveChild(Zel_Channel* child) {
    // For an absent child FindItem gives a negative index, which goes straight on, so RemoveItem's
    // answer to that index is the result.
    return lstChildren_.RemoveItem(lstChildren_.FindItem(child));
}

int Zel_Channel::GetChildCount() const { return lstChildren_.GetItemCount(); }

Zel_Channel* Zel_Channel::GetChild(int index) const {
    // The list stores void pointers; the cast holds because AddChild puts in nothing but
    // Zel_Channel pointers.
    return static_cast<Zel_Channel*>(lstChildren_.GetItem(index));
}

// --- Zel_FloatValueChannel ----------------------------------------------------

Zel_FloatValueChannel::Zel_FloatValueChannel(float value) : fValue_(value) {
    SetChannelName("FloatValue");
}

float Zel_FloatValueChannel::GetValue() { return fValue_; }

ChannelType Zel_FloatValueChannel::GetChannelType() {
    return MakeType("FloatValue", GUID_ZelFloatValueChannelType, GUID_ZelFloatValueType,
                    CHANNELTYPE_FLAG_LISTED);
}

bool Zel_FloatValueChannel::SaveChannel(ZelFileSaver& saver) {
    if (!Zel_Channel::SaveChannel(saver)) return false;
    bool ok = saver.SaveTag("ZFLV");
    ok = saver.SaveBlockSize(sizeof fValue_) && ok;
    ok = saver.SaveDataToFile(&fValue_, sizeof fValue_) && ok;
    return ok;
}

// The base part must load, but the value is optional: with the ZFLV tag missing or its block not
// the size of a float, fValue_ stays as it was and the result is still true.
bool Zel_FloatValueChannel::LoadChannel(ZelFileLoader& loader, Zel_ChannelGroup* group) {
    if (!Zel_Channel::LoadChannel(loader, group)) return false;
    if (loader.GetInfoIfTag("ZFLV") && loader.GetSizeDataBlock(false) == sizeof fValue_)
        loader.CopyTagDataToPointer(&fValue_, sizeof fValue_);
    return true;
}
