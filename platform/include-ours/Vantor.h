// The host framework's core library (libVantor): channels, channel groups
// (projects), the tagged project file, path resolution, debug messages and the
// channel type record that every channel module fills.
//
// What is here:
//   ChannelType            the 132-byte type record a module's GetType fills
//   ChildInfo              what a parent asks of a child slot
//   ShowDebugMessage       functor writing one line to the host's log
//   Zel_HostContext        per-host settings: base directory, Direct3D device,
//                          the two debug-message functors
//   Zel_List               a list of borrowed pointers
//   ZelFileSaver           writes project files (and plain files)
//   ZelFileLoader          reads and checks project files (outside input)
//   FilePathFind           resolves stored names against a project directory
//   Zel_Channel            the base of every channel (15 virtual operations)
//   Zel_FloatValueChannel  the host's float value channel type
//   Zel_ChannelGroup       a project: a directory and the channels in it
//
// Threads: everything here belongs to the host's thread, except the debug
// functors, which may be called from any thread (their output is serialised).
// The file format is described in docs/project-file.md.
#pragma once

#include <windows.h>

#include <cstddef>

#if defined(_WIN32)
#if defined(VANTOR_BUILD)
#define VANTOR_API __declspec(dllexport)
#else
#define VANTOR_API __declspec(dllimport)
#endif
#else
#define VANTOR_API __attribute__((visibility("default")))
#endif

// What a channel module marks as its interface to the host (its entry points
// and its channel class): exported from the module's own build, imported by
// binaries that link it. On Linux the module is built with hidden visibility
// and these are the symbols it shows.
#if defined(_WIN32)
#define ZEL_MODULE_EXPORT __declspec(dllexport)
#define ZEL_MODULE_IMPORT __declspec(dllimport)
#else
#define ZEL_MODULE_EXPORT __attribute__((visibility("default")))
#define ZEL_MODULE_IMPORT __attribute__((visibility("default")))
#endif

struct IDirect3DDevice9;
class Zel_Channel;
class Zel_ChannelGroup;
class ZelFileSaver;
class ZelFileLoader;

// --- Fixed type identifiers -------------------------------------------------

// Zel_Channel's own type: the plain base channel.
// {3613B8CD-A25F-4FAA-8B47-406B4B85C0A4}
DEFINE_GUID(GUID_ZelChannelType, 0x3613B8CD, 0xA25F, 0x4FAA, 0x8B, 0x47, 0x40, 0x6B, 0x4B, 0x85,
            0xC0, 0xA4);
// The float value type: a channel whose type record names this as its BASE type
// answers its value through the first virtual operation it declares after
// Zel_Channel's 15, `float GetValue()`.
// {7169F14C-3C36-4B85-9F25-DB612F7E36E7}
DEFINE_GUID(GUID_ZelFloatValueType, 0x7169F14C, 0x3C36, 0x4B85, 0x9F, 0x25, 0xDB, 0x61, 0x2F, 0x7E,
            0x36, 0xE7);
// Zel_FloatValueChannel's own type (its base type is GUID_ZelFloatValueType).
// {7F277498-9596-412A-A2F0-550FC9368DCF}
DEFINE_GUID(GUID_ZelFloatValueChannelType, 0x7F277498, 0x9596, 0x412A, 0xA2, 0xF0, 0x55, 0x0F, 0xC9,
            0x36, 0x8D, 0xCF);

// --- ChannelType --------------------------------------------------------------

// Fill byte of the parts of a ChannelType that the default constructor does
// not set to a meaningful value: the name bytes behind the (empty) string and
// both host-owned byte areas. A module that writes only the fields it owns
// leaves these visible.
#define CHANNELTYPE_FILL_BYTE 0xA5

// Bit 0 of ChannelType::iTypeFlags: the host lists the type among those a
// user may create. The other bits are reserved (0).
#define CHANNELTYPE_FLAG_LISTED 0x00000001

// The type record of a channel type, as a module's GetType fills it and as
// Zel_Channel::GetChannelType returns it (by value). Layout is fixed: 132
// bytes, 4-byte aligned, no padding.
struct VANTOR_API ChannelType {
    char szTypeName[80];  // offset   0: NUL-terminated type name
    GUID guidType;        // offset  80: this type's identifier
    GUID guidBaseType;    // offset  96: the identifier of the type it specialises
    BYTE abHostData1[8];  // offset 112: host-owned, modules leave it alone
    LONG iTypeFlags;      // offset 120: host-owned flags (CHANNELTYPE_FLAG_*)
    BYTE abHostData2[8];  // offset 124: host-owned, modules leave it alone

    // Host defaults: szTypeName is the empty string and its other 79 bytes are
    // CHANNELTYPE_FILL_BYTE; both GUIDs are GUID_NULL; iTypeFlags is 0; both
    // host-owned areas are filled with CHANNELTYPE_FILL_BYTE.
    ChannelType();
};

static_assert(sizeof(GUID) == 16, "GUID layout");
static_assert(offsetof(ChannelType, szTypeName) == 0, "ChannelType layout");
static_assert(offsetof(ChannelType, guidType) == 80, "ChannelType layout");
static_assert(offsetof(ChannelType, guidBaseType) == 96, "ChannelType layout");
static_assert(offsetof(ChannelType, abHostData1) == 112, "ChannelType layout");
static_assert(offsetof(ChannelType, iTypeFlags) == 120, "ChannelType layout");
static_assert(offsetof(ChannelType, abHostData2) == 124, "ChannelType layout");
static_assert(sizeof(ChannelType) == 132, "ChannelType layout");
static_assert(alignof(ChannelType) == 4, "ChannelType layout");

// What a parent asks of one of its child slots (GetChannelFromChannel).
struct ChildInfo {
    int iChildIndex;      // the slot's index among the parent's children
    GUID guidWantedType;  // the type the slot accepts (own or base); GUID_NULL: any
};

// --- Debug messages -----------------------------------------------------------

// Writes one line to the host's log (stderr, "vantor <source>: <text>[ <n>]";
// line breaks in the text become spaces) and appends {text, number} to the
// process's debug-message recorder (standin/host_standin.h). Never throws; a
// null text counts as "". Callable from any thread.
class VANTOR_API ShowDebugMessage {
public:
    // `source` names the functor in the log and the recorder ("DebugMessage").
    explicit ShowDebugMessage(const char* source = "DebugMessage");

    void operator()(const char* text) const;
    void operator()(const char* text, int number) const;

    const char* GetSource() const { return szSource_; }

private:
    char szSource_[32];
};

// --- Host context -------------------------------------------------------------

// The settings of one host, shared by the channels created under it. Every
// Zel_Channel takes the process's current context when it is constructed
// (pHostContext_), so a context must outlive the channels made under it.
// libVantor creates a default context on first use (it lives until the process
// ends); the host application may make its own current with SetCurrent.
class VANTOR_API Zel_HostContext {
public:
    Zel_HostContext();
    ~Zel_HostContext();
    Zel_HostContext(const Zel_HostContext&) = delete;
    Zel_HostContext& operator=(const Zel_HostContext&) = delete;

    // The process's current context; never null.
    static Zel_HostContext* GetCurrent();
    // Makes `context` current (null: the default one) and returns the previous
    // current context. Channels that exist keep the context they were made with.
    static Zel_HostContext* SetCurrent(Zel_HostContext* context);

    // The host's base directory (the movie cache lies below it), without a
    // trailing separator. By default $XDG_DATA_HOME/vantor, else
    // $HOME/.local/share/vantor; the directory is created (with its parents)
    // when asked for. The pointer stays valid until the next SetBasePath.
    const char* GetBasePath();
    // Sets the base directory; trailing separators are dropped; null or ""
    // returns to the default.
    void SetBasePath(const char* path);

    // The Direct3D device the channels draw with, or null when the host has
    // none. Borrowed: no reference is added; the host keeps the device alive
    // while it is set and clears it (null) before releasing it.
    IDirect3DDevice9* GetDirect3dDevice() const { return pDevice_; }
    void SetDirect3dDevice(IDirect3DDevice9* device) { pDevice_ = device; }

    ShowDebugMessage DebugMessage;   // failures reported by channels
    ShowDebugMessage DebugMessage2;  // second channel, e.g. invalid texture sets

private:
    IDirect3DDevice9* pDevice_;
    char szBasePath_[4096];  // empty: the default is used
    char szResolved_[4096];  // what GetBasePath last returned
};

// --- Zel_List -----------------------------------------------------------------

// A growable list of borrowed pointers. The list never frees its items.
class VANTOR_API Zel_List {
public:
    Zel_List();
    Zel_List(const Zel_List& other);
    Zel_List& operator=(const Zel_List& other);
    ~Zel_List();

    void AddItem(void* item);
    int GetItemCount() const;
    // The item at `index` (from 0); null outside the list.
    void* GetItem(int index) const;
    // Index of the first occurrence of `item`, or -1.
    int FindItem(const void* item) const;
    // Removes the item at `index` (later items move down); false outside.
    bool RemoveItem(int index);
    // Empties the list without freeing the items.
    void ReleaseItems();

private:
    void** ppItems_;
    int iCount_;
    int iCapacity_;
};

// --- Project file writer ------------------------------------------------------

// Writes a project file (see docs/project-file.md) or, opened with
// bProjectFile false, a plain file of exactly the bytes given to
// SaveDataToFile. Paths may use '\' or '/' as separators ('\' becomes '/').
//
// In a project file, a channel's data goes between BeginChannelRecord and
// EndChannelRecord: SaveTag opens a tag, SaveBlockSize announces a block and
// SaveDataToFile appends to it (one block may take several calls). The writer
// keeps the file well formed whatever the caller does: data beyond the
// announced size is refused, a block left short is padded with zero bytes, and
// either sets the error state (IsOk false, GetLastError tells why).
// A project file is written under a temporary name and renamed into place by
// CloseSaveFile, so a failed save never leaves a half-written project behind.
// Results may be ignored; every call after an error is harmless.
class VANTOR_API ZelFileSaver {
public:
    ZelFileSaver();
    ~ZelFileSaver();  // closes an open file (as CloseSaveFile)
    ZelFileSaver(const ZelFileSaver&) = delete;
    ZelFileSaver& operator=(const ZelFileSaver&) = delete;

    bool OpenSaveFile(const char* path, bool bProjectFile);
    // Finishes the file (closes an open record) and returns IsOk(). A project
    // file is put in place unless a write to the disk failed (then the old
    // file stays); a plain file keeps what was written.
    bool CloseSaveFile();
    bool IsOpen() const;

    // Project files only.
    bool BeginChannelRecord(REFGUID channelType);
    bool EndChannelRecord();
    bool IsInChannelRecord() const;

    // A tag is 1 to 4 characters (shorter ones are padded with NUL bytes).
    bool SaveTag(const char* tag);
    bool SaveBlockSize(ULONG size);
    // Plain file: appends. Project file: appends to the announced block.
    bool SaveDataToFile(const void* data, ULONG size);

    // Each call above returns whether it did what it was asked; IsOk tells
    // whether every call since OpenSaveFile did, and GetLastError names the
    // first thing that went wrong ("" when nothing did).
    bool IsOk() const;
    const char* GetLastError() const;

private:
    struct Impl;
    Impl* pImpl_;
};

// --- Project file reader ------------------------------------------------------

// Reads a project file. The file is outside input: Open checks its whole
// structure before anything is handed out; a truncated file, a size that runs
// past its container, an unknown version, too many records or garbage is
// refused with a message (GetLastError) and nothing is read or written out of
// bounds. Block data are read from the file on demand, never all at once.
//
// Channels read their part through GetInfoIfTag (which looks only inside the
// current channel record), GetSizeDataBlock and CopyTagDataToPointer; blocks
// of the current tag come in written order.
class VANTOR_API ZelFileLoader {
public:
    ZelFileLoader();
    ~ZelFileLoader();
    ZelFileLoader(const ZelFileLoader&) = delete;
    ZelFileLoader& operator=(const ZelFileLoader&) = delete;

    bool OpenLoadFile(const char* path);
    // Same checks on bytes in memory (copied; the caller's buffer may go).
    bool OpenLoadMemory(const void* data, size_t size);
    void CloseLoadFile();
    bool IsOpen() const;
    const char* GetLastError() const;

    int GetChannelCount() const;
    // The type identifier of record `index`; false outside.
    bool GetChannelTypeId(int index, GUID* type) const;
    // Makes record `index` current (no tag current yet); false outside.
    bool SelectChannel(int index);
    int GetCurrentChannel() const;  // -1 when none

    // Whether the current channel record holds `tag` (its first occurrence);
    // if so it becomes the current tag, positioned at its first block.
    bool GetInfoIfTag(const char* tag);
    // Size of the block the next copy delivers (0 when no block is left).
    // bSkip true also passes over that block.
    ULONG GetSizeDataBlock(bool bSkip);
    // Copies the next block WHOLE into `dst` and moves past it; returns the
    // bytes copied. The caller must know the destination holds
    // GetSizeDataBlock(false) bytes: a block from someone else's file may be
    // larger than expected. Prefer the bounded form below. A null `dst`
    // copies nothing (the block is still passed over).
    ULONG CopyTagDataToPointer(void* dst);
    // Copies at most `dstSize` bytes of the next block into `dst`; the rest of
    // the block is skipped. Moves past the block; returns the bytes copied.
    ULONG CopyTagDataToPointer(void* dst, ULONG dstSize);
    // Streams the next block in pieces, for blocks too large to hold whole
    // (an embedded media file): each call copies the next at most `dstSize`
    // bytes of the block into `dst`, going on where the previous piece of the
    // same block stopped, and moves past the block once its last byte was
    // delivered. Returns the bytes copied; 0 when no block is left, when the
    // block is empty (it is then passed over), when `dst` is null or
    // `dstSize` is 0 (nothing moves then), or when the file cannot be read
    // any more. GetSizeDataBlock still reports the whole block while it is
    // being streamed; CopyTagDataToPointer copies it from its start.
    ULONG CopyTagDataPiece(void* dst, ULONG dstSize);

private:
    struct Impl;
    Impl* pImpl_;
};

// --- Path resolution ----------------------------------------------------------

// Resolves names stored in a project against the project's directory (the
// source path). '/' and '\' both separate components. Every returned string
// is owned by the object and stays valid as long as the object lives.
class VANTOR_API FilePathFind {
public:
    FilePathFind();
    ~FilePathFind();
    FilePathFind(const FilePathFind&) = delete;
    FilePathFind& operator=(const FilePathFind&) = delete;

    // null or "" clears it.
    void SetSourcePath(const char* path);
    const char* GetSourcePath() const;

    // `path` relative to the source path, with '/' separators ("media/a.avi",
    // "../other/b.avi"). Returned unchanged: a relative path, an URL
    // (scheme://...), or any path when there is no source path or the two
    // have different roots (e.g. drive letters). null gives "".
    const char* GetValidRelativeDir(const char* path);
    // A stored name resolved against the source path, in this order:
    //  - an URL (scheme://...) unchanged;
    //  - an absolute path that exists, as it is (with '/' separators);
    //  - a relative path that exists joined to the source path: the join;
    //  - the file name alone (last component) found in the source path: that;
    //  - otherwise the name unchanged.
    // null gives "".
    const char* GetCorrectFilePath(const char* path);

private:
    struct Impl;
    Impl* pImpl_;
};

// --- Zel_Channel --------------------------------------------------------------

// The base of every channel. The 15 virtual operations below are the first
// entries of every channel's virtual table, in this order; modules and the
// host call channels through that order.
//
// Ownership: a channel in a group is owned by the group. Children are borrowed
// links to other channels; when a channel of a group is destroyed, the other
// channels of the group drop their links to it.
class VANTOR_API Zel_Channel {
public:
    Zel_Channel();
    // Copies name, child creation count, child links, interface type, time
    // stamp and host context; the copy belongs to no group.
    Zel_Channel(const Zel_Channel& other);
    Zel_Channel& operator=(const Zel_Channel& other);

    // --- Virtual operations, in table order ---
    virtual ~Zel_Channel();
    // Called by the host when it evaluates the channel; stamps the time.
    virtual void CallChannel();
    // Called once after creation and loading; does nothing here.
    virtual void OneTimeInitialize();
    // A host event with one parameter; ignored here.
    virtual void DoEvent(int event, ULONG param);
    // The channel's type record: Zel_Channel's own is "Channel",
    // GUID_ZelChannelType, base GUID_NULL, flags 0.
    virtual ChannelType GetChannelType();
    // Writes the base part of the channel's block: tag "ZLCH" with the name
    // (its bytes and NUL), the child creation count and the interface type
    // (LONG each). False when the saver is not inside a channel record of an
    // open project file, or when one of the writes fails.
    virtual bool SaveChannel(ZelFileSaver& saver);
    // Reads the base part. False when the loader has no current record or the
    // record holds no "ZLCH" tag; then nothing is changed. `group` is the
    // group being loaded (may be null); membership is not changed here.
    virtual bool LoadChannel(ZelFileLoader& loader, Zel_ChannelGroup* group);
    virtual void SetChannelInterfaceType(int type);
    // The channel a parent should use for the slot described by `info`: this
    // channel when `info` is null, wants any type, or names this channel's own
    // or base type; otherwise null.
    virtual Zel_Channel* GetChannelFromChannel(Zel_Channel* requester, ChildInfo* info);
    // Milliseconds of a monotonic clock at the last SetTimeStamp (0: never);
    // strictly increasing from one SetTimeStamp to the next.
    virtual ULONG GetTimeStamp();
    virtual void SetTimeStamp();
    // Adds the channels this one depends on (its children) to `list`, each once.
    virtual void DoDependencyInit(Zel_List* list);
    // The child slot `index` was removed: drops that link.
    virtual void CheckIndexNrRemoval(int index);
    // The child at `index` (same as GetChild here).
    virtual Zel_Channel* GetInternalChild(int index);
    // `removed` (at `index` in its group) is going away: drops links to it.
    virtual void CheckPublicChannelInstanceRemoval(Zel_Channel* removed, int index);

    // --- Non-virtual ---
    // The name is cut to 127 bytes; null counts as "".
    void SetChannelName(const char* name);
    const char* GetChannelName() const { return szChannelName_; }
    int GetChannelInterfaceType() const { return iInterfaceType_; }

    void SetChildCreationCount(int count);
    int GetChildCreationCount() const { return iChildCreationCount_; }
    void AddChild(Zel_Channel* child);
    bool RemoveChild(Zel_Channel* child);
    int GetChildCount() const;
    // The child at `index` (from 0); null outside.
    Zel_Channel* GetChild(int index) const;

    Zel_ChannelGroup* GetChannelGroup() const { return pChannelGroup_; }
    // Only records the group; Zel_ChannelGroup::AddChannel calls it.
    void SetChannelGroup(Zel_ChannelGroup* group) { pChannelGroup_ = group; }

    Zel_HostContext* GetHostContext() const { return pHostContext_; }

protected:
    // Never null: the process's current host context at construction.
    Zel_HostContext* pHostContext_;

private:
    char szChannelName_[128];
    int iChildCreationCount_;
    int iInterfaceType_;
    ULONG ulTimeStamp_;
    Zel_List lstChildren_;
    Zel_ChannelGroup* pChannelGroup_;
};

// --- Float value channel ------------------------------------------------------

// The host's float value channel: its type record names GUID_ZelFloatValueType
// as base, and GetValue is the first virtual operation after Zel_Channel's 15.
// Saves its value in tag "ZFLV" (one 4-byte float block).
class VANTOR_API Zel_FloatValueChannel : public Zel_Channel {
public:
    explicit Zel_FloatValueChannel(float value = 0.0f);

    virtual float GetValue();  // first own virtual operation

    void SetValue(float value) { fValue_ = value; }

    ChannelType GetChannelType() override;  // "FloatValue"
    bool SaveChannel(ZelFileSaver& saver) override;
    bool LoadChannel(ZelFileLoader& loader, Zel_ChannelGroup* group) override;

private:
    float fValue_;
};

// --- Zel_ChannelGroup ---------------------------------------------------------

// A project: a directory and the channels in it, saved to and loaded from one
// project file. Owns its channels (deletes them when removed by DeleteChannel,
// by LoadProject, or when the group goes).
class VANTOR_API Zel_ChannelGroup {
public:
    Zel_ChannelGroup();
    ~Zel_ChannelGroup();
    Zel_ChannelGroup(const Zel_ChannelGroup&) = delete;
    Zel_ChannelGroup& operator=(const Zel_ChannelGroup&) = delete;

    // The project directory, or null when the project has none.
    const char* GetProjectPath() const;
    // null or "" clears it; trailing separators are dropped.
    void SetProjectPath(const char* path);

    // Takes ownership and sets the channel's group. A channel already in
    // another group is taken out of it first; adding twice does nothing.
    void AddChannel(Zel_Channel* channel);
    // Gives ownership back to the caller; false when not in the group.
    bool RemoveChannel(Zel_Channel* channel);
    // Removes and deletes.
    bool DeleteChannel(Zel_Channel* channel);
    int GetChannelCount() const;
    Zel_Channel* GetChannel(int index) const;               // null outside
    int GetChannelIndex(const Zel_Channel* channel) const;  // -1 when absent

    // Creates a channel of the given type (built-in types, then the loaded
    // modules, standin/host_standin.h), adds it and returns it; null when no
    // module provides the type (GetLastError tells).
    Zel_Channel* CreateChannel(REFGUID type);

    // Writes every channel (one record each, in order). The project path
    // becomes the file's directory. False when the file cannot be written or
    // a channel's SaveChannel returned false (the file is still written then).
    bool SaveProject(const char* file);
    // Replaces the channels with those of the file. A file that fails the
    // loader's checks changes nothing and returns false. Otherwise the project
    // path becomes the file's directory, each record's channel is created by
    // its type, added to the group and then loaded (so it sees the group and
    // its directory while loading); a record of an unknown type, or whose
    // channel refuses to load, is left out and reported through DebugMessage.
    // Then OneTimeInitialize is called on every channel. True when the file
    // was read.
    bool LoadProject(const char* file);

    const char* GetLastError() const;

private:
    void DeleteAllChannels();

    Zel_List lstChannels_;
    char szProjectPath_[4096];  // empty: none
    char szLastError_[512];
};
