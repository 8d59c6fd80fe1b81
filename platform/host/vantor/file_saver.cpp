// ZelFileSaver: writes project files (docs/project-file.md) and plain files.
// The writer keeps a project file well formed whatever its callers do, since
// every module writes into it: sizes are patched in when a tag or record
// closes, data beyond an announced block is refused and a short block is
// padded.
#include <Vantor.h>

#include "host_os.h"
#include "path_util.h"
#include "project_format.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <cstdint>

using namespace vantor;

// State of one output file. ioError and error differ on purpose: ioError stops all writing and
// discards the project file, while error also records misuse by callers, after which the file is
// still completed and put in place.
struct ZelFileSaver::Impl {
    std::FILE* file = nullptr;
    bool project = false;
    std::string finalPath;
    std::string writePath;  // temporary name of a project file
    bool ioError = false;   // a write failed: the project file is not put in place
    std::string error;      // the first thing that went wrong

    uint32_t recordCount = 0;
    bool inRecord = false;
    int64_t recordHeaderPos = 0;
    // Counts the bytes after the record header, including the headers of its tags and blocks.
    // tagBytes does the same for the tag: a block of 10 bytes adds 14 to both, 4 for its size and
    // 10 for its data.
    uint64_t recordBytes = 0;
    bool inTag = false;
    int64_t tagHeaderPos = 0;
    uint64_t tagBytes = 0;
    bool inBlock = false;
    uint32_t blockAnnounced = 0;
    uint32_t blockRemaining = 0;

    // Keeps the first message, since later ones are often mere consequences of it.
    void Fail(const std::string& what) {
        if (error.empty()) error = what;
    }

    // Everything but the patches goes through here, which keeps the byte counts right. After one
    // failed write all later ones are refused.
    bool Write(const void* data, size_t n) {
        if (!file || ioError) return false;
        if (n && std::fwrite(data, 1, n, file) != n) {
            ioError = true;
            Fail("cannot write '" + finalPath + "': " + std::strerror(errno));
            return false;
        }
        if (inRecord) recordBytes += n;
        if (inTag) tagBytes += n;
        return true;
    }

    // Overwrites a size field written earlier as 0 and returns to the end, so that writing can go
    // on. It bypasses Write because these bytes were already counted.
    bool PatchU32(int64_t at, uint32_t value) {
        if (!file || ioError) return false;
        unsigned char b[4];
        PutU32(b, value);
        int64_t end = vantor::os::Tell(file);
        if (end < 0 || vantor::os::Seek(file, at, SEEK_SET) != 0 ||
            std::fwrite(b, 1, 4, file) != 4 || vantor::os::Seek(file, end, SEEK_SET) != 0) {
            ioError = true;
            Fail("cannot write '" + finalPath + "': " + std::strerror(errno));
            return false;
        }
        return true;
    }

    void FinishBlock() {
        if (!inBlock) return;
        if (blockRemaining > 0) {
            Fail("a block announced " + std::to_string(blockAnnounced) + " bytes but got " +
                 std::to_string(blockAnnounced - blockRemaining) + "; padded with zeros");
            static const unsigned char zeros[4096] = {};
            // Pads in pieces of up to 4096 bytes: 10000 missing bytes go out as 4096, 4096 and
            // 1808. Without the padding, a reader would take the next header for block data.
            while (blockRemaining > 0 && !ioError) {
                uint32_t n = blockRemaining < sizeof zeros ? blockRemaining
                                                           : static_cast<uint32_t>(sizeof zeros);
                Write(zeros, n);
                blockRemaining -= n;
            }
        }
        inBlock = false;
    }

    void FinishTag() {
        // The block goes first, since its padding still counts towards the tag size patched below.
        FinishBlock();
        if (!inTag) return;
        // Sizes are checked when blocks are announced, so the content fits 32 bits.
        PatchU32(tagHeaderPos + 4, static_cast<uint32_t>(tagBytes));
        inTag = false;
    }

    // Would n more bytes keep the tag and the record within their 32-bit sizes?
    bool Fits(uint64_t n) const {
        // The sums are made in 64 bits, so they cannot wrap before the comparison.
        return recordBytes + n <= 0xFFFFFFFFu && (!inTag || tagBytes + n <= 0xFFFFFFFFu);
    }
};

ZelFileSaver::ZelFileSaver() : pImpl_(new Impl) {}

// A saver destroyed while open still finishes its file, but the result is lost; call CloseSaveFile
// yourself to learn of errors.
ZelFileSaver::~ZelFileSaver() {
    CloseSaveFile();
    delete pImpl_;
}

bool ZelFileSaver::OpenSaveFile(const char* path, bool bProjectFile) {
    // Must come before the reset below, which would drop the open file handle. The reset also
    // clears the previous error.
    if (pImpl_->file) CloseSaveFile();
    Impl& s = *pImpl_;
    s = Impl();
    if (!path || !*path) {
        s.Fail("no file name given");
        return false;
    }
    s.project = bProjectFile;
    s.finalPath = ToSlashes(path);
    // A project is written beside its target, so an existing project stays intact until the new
    // one is complete. Plain files are written in place.
    s.writePath = bProjectFile ? s.finalPath + ".tmp" : s.finalPath;
    s.file = std::fopen(s.writePath.c_str(), "wb");
    if (!s.file) {
        s.Fail("cannot create '" + s.writePath + "': " + std::strerror(errno));
        return false;
    }
    if (bProjectFile) {
        unsigned char header[kFileHeaderSize];
        std::memcpy(header, kProjectMagic, 8);
        PutU32(header + 8, kProjectVersion);
        PutU32(header + 12, 0);  // record count, patched on close
        s.Write(header, sizeof header);
    }
    return !s.ioError;
}

// The order matters: close the open record, patch the count, flush so that late write errors show
// up, close the handle, and only then move the temporary file over the target. After a write error
// the temporary file is removed and the old project stays. False can also mean that the file was
// put in place but a caller misused the saver, for instance with a short block.
bool ZelFileSaver::CloseSaveFile() {
    Impl& s = *pImpl_;
    if (!s.file) return false;
    if (s.project) {
        if (s.inRecord) EndChannelRecord();
        s.PatchU32(8 + 4, s.recordCount);
    }
    if (std::fflush(s.file) != 0 && !s.ioError) {
        s.ioError = true;
        s.Fail("cannot write '" + s.finalPath + "': " + std::strerror(errno));
    }
    std::fclose(s.file);
    s.file = nullptr;
    if (s.project) {
        if (!s.ioError && !vantor::os::ReplaceFile(s.writePath, s.finalPath)) {
            s.ioError = true;
            s.Fail("cannot replace '" + s.finalPath + "': " + std::strerror(errno));
        }
        if (s.ioError) std::remove(s.writePath.c_str());
    }
    return s.error.empty();
}

bool ZelFileSaver::IsOpen() const { return pImpl_->file != nullptr; }

bool ZelFileSaver::BeginChannelRecord(REFGUID channelType) {
    Impl& s = *pImpl_;
    if (!s.file || !s.project) {
        s.Fail("BeginChannelRecord without an open project file");
        return false;
    }
    // An open record is ended implicitly, so records never nest.
    if (s.inRecord) EndChannelRecord();
    if (s.recordCount >= kMaxRecords) {
        s.Fail("too many channel records");
        return false;
    }
    unsigned char header[kRecordHeaderSize];
    std::memcpy(header, kRecordMarker, 4);
    PutGuid(header + 4, channelType);
    PutU32(header + 20, 0);  // body size, patched by EndChannelRecord
    s.recordHeaderPos = vantor::os::Tell(s.file);
    if (!s.Write(header, sizeof header)) return false;
    // Set only after the header is written, so the header does not count towards the body size.
    s.inRecord = true;
    s.recordBytes = 0;
    return true;
}

bool ZelFileSaver::EndChannelRecord() {
    Impl& s = *pImpl_;
    if (!s.inRecord) {
        s.Fail("EndChannelRecord without a channel record");
        return false;
    }
    // Closes the open block and tag first, since padding can still add to recordBytes.
    s.FinishTag();
    bool ok = s.PatchU32(s.recordHeaderPos + 20, static_cast<uint32_t>(s.recordBytes));
    s.inRecord = false;
    ++s.recordCount;
    return ok;
}

bool ZelFileSaver::IsInChannelRecord() const { return pImpl_->inRecord && !pImpl_->ioError; }

// Opens a tag in the current record and closes the one before it, so there is no call to end a
// tag. Any number of blocks may follow, including none.
bool ZelFileSaver::SaveTag(const char* tag) {
    Impl& s = *pImpl_;
    char name[4];
    if (!s.inRecord) {
        s.Fail(s.file && !s.project ? "SaveTag on a plain file"
                                    : "SaveTag outside a channel record");
        return false;
    }
    if (!EncodeTag(tag, name)) {
        s.Fail("a tag must have 1 to 4 characters");
        return false;
    }
    s.FinishTag();
    if (!s.Fits(kTagHeaderSize)) {
        s.Fail("channel record larger than 4 GiB");
        return false;
    }
    unsigned char header[kTagHeaderSize];
    std::memcpy(header, name, 4);
    PutU32(header + 4, 0);  // content size, patched when the tag closes
    // Taken before the write, because the size field to patch later lies 4 bytes after this
    // position. As inTag is still false, the header counts towards the record but not towards the
    // tag.
    int64_t pos = vantor::os::Tell(s.file);
    if (!s.Write(header, sizeof header)) return false;
    s.inTag = true;
    s.tagHeaderPos = pos;
    s.tagBytes = 0;
    return true;
}

// Announces a block; its data follows in one or more SaveDataToFile calls that should add up to
// size. A size of 0 makes a valid empty block.
bool ZelFileSaver::SaveBlockSize(ULONG size) {
    Impl& s = *pImpl_;
    if (!s.inTag) {
        s.Fail(s.file && !s.project ? "SaveBlockSize on a plain file"
                                    : "SaveBlockSize outside a tag");
        return false;
    }
    s.FinishBlock();
    // Checks the whole announced size at once. As SaveDataToFile never writes more than was
    // announced, no later call can push the tag or record past its 32-bit size.
    if (!s.Fits(uint64_t{kBlockHeaderSize} + size)) {
        s.Fail("block of " + std::to_string(size) + " bytes does not fit a 4 GiB tag");
        return false;
    }
    unsigned char b[4];
    PutU32(b, size);
    if (!s.Write(b, 4)) return false;
    s.inBlock = true;
    s.blockAnnounced = size;
    s.blockRemaining = size;
    return true;
}

bool ZelFileSaver::SaveDataToFile(const void* data, ULONG size) {
    Impl& s = *pImpl_;
    if (!s.file) {
        s.Fail("SaveDataToFile without an open file");
        return false;
    }
    // An empty write succeeds even with null data or without an announced block, so callers need
    // no special case for empty buffers.
    if (size == 0) return !s.ioError;
    if (!data) {
        s.Fail("SaveDataToFile with no data");
        return false;
    }
    if (!s.project) return s.Write(data, size);
    if (!s.inBlock) {
        s.Fail("SaveDataToFile without an announced block");
        return false;
    }
    // Writes what still fits and refuses the rest. With 10 bytes announced, two writes of 6 put
    // down 6 and then 4, and the second returns false.
    ULONG n = size <= s.blockRemaining ? size : s.blockRemaining;
    bool ok = s.Write(data, n);
    s.blockRemaining -= n;
    if (n < size) {
        s.Fail("data beyond the announced block size refused");
        return false;
    }
    return ok;
}

// False after any recorded error, including misuse that did not stop the writing.
bool ZelFileSaver::IsOk() const { return pImpl_->error.empty(); }

const char* ZelFileSaver::GetLastError() const { return pImpl_->error.c_str(); }
