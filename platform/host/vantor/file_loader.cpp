// ZelFileLoader: reads project files (docs/project-file.md). A project file is
// outside input, so Open walks its whole structure first, checking every size
// against what remains of its container, and builds an index of records, tags
// and blocks (its length capped). Channels then read blocks through that index,
// from the file, only as far as the index says.
#include <Vantor.h>

#include "host_os.h"
#include "path_util.h"
#include "project_format.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <cstdint>
#include <vector>

using namespace vantor;

namespace {

// The index is three flat arrays. A record names a run of tags and a tag names a run of blocks,
// each by first position and count. The runs have no gaps because Parse appends entries in file
// order.
struct BlockEntry {
    uint64_t offset;  // of the block's data
    uint32_t size;
};
struct TagEntry {
    // Raw bytes without a terminator, so compare them with memcmp and never treat them as a C
    // string.
    char name[4];
    size_t firstBlock;
    size_t blockCount;
};
struct RecordEntry {
    GUID type;
    size_t firstTag;
    size_t tagCount;
};

// Makes a tag name from the file fit for an error message. It stops at the first zero byte and
// writes unprintable bytes and the quote as hex, since callers put the result between quotes: a
// line feed becomes \x0A.
std::string TagText(const unsigned char* name) {
    std::string out;
    for (int i = 0; i < 4 && name[i]; ++i) {
        unsigned char c = name[i];
        if (std::isprint(c) && c != '\'') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

// Holds the source, the index built by Parse and the reading position. The source is the file if
// one is open and the memory copy otherwise, and ReadAt hides the difference from everything above
// it.
struct ZelFileLoader::Impl {
    std::FILE* file = nullptr;
    std::vector<unsigned char> memory;  // OpenLoadMemory's copy
    uint64_t size = 0;
    bool open = false;
    std::string error;

    std::vector<RecordEntry> records;
    std::vector<TagEntry> tags;
    std::vector<BlockEntry> blocks;

    // The reading position. -1 means nothing is selected; currentRecord is set by SelectChannel,
    // currentTag by GetInfoIfTag, and the block calls move the last two fields forward.
    int currentRecord = -1;
    long currentTag = -1;      // index into tags
    size_t nextBlock = 0;      // within the current tag
    uint32_t pieceOffset = 0;  // bytes of the next block already streamed

    // Leaves error untouched, so a failed open can set its message, call this to release the file
    // and still report why.
    void Reset() {
        if (file) std::fclose(file);
        file = nullptr;
        memory.clear();
        size = 0;
        open = false;
        records.clear();
        tags.clear();
        blocks.clear();
        currentRecord = -1;
        currentTag = -1;
        nextBlock = 0;
        pieceOffset = 0;
    }

    // Reads exactly n bytes at offset; the caller has checked the range.
    bool ReadAt(uint64_t offset, void* dst, size_t n) {
        if (n == 0) return true;
        // Compares by subtraction because offset + n could wrap. With size 100, offset 98 and n 4,
        // only 2 bytes remain and the read is refused.
        if (offset > size || n > size - offset) return false;
        if (!file) {
            std::memcpy(dst, memory.data() + offset, n);
            return true;
        }
        return vantor::os::Seek(file, static_cast<int64_t>(offset), SEEK_SET) == 0 &&
               std::fread(dst, 1, n, file) == n;
    }

    // Drops the partly built index, so that a refused file never shows the records found before
    // the fault. The return value lets Parse report and leave in one statement.
    bool Refuse(const std::string& why) {
        error = why;
        records.clear();
        tags.clear();
        blocks.clear();
        return false;
    }

    bool Parse();
    // Peeks at the next block without moving on. Null means that no tag is selected or that the
    // tag has no more blocks.
    const BlockEntry* NextBlock() const {
        if (currentTag < 0) return nullptr;
        const TagEntry& t = tags[static_cast<size_t>(currentTag)];
        return nextBlock < t.blockCount ? &blocks[t.firstBlock + nextBlock] : nullptr;
    }
};

// Walks records, tags and blocks in three nested loops and reads only their headers; block data is
// skipped over and merely indexed. Each size is checked against what is left of the enclosing
// container before it is used to move the position, so no position can pass the end of its
// container.
bool ZelFileLoader::Impl::Parse() {
    if (size == 0) return Refuse("empty file: not a project file");
    unsigned char header[kFileHeaderSize];
    size_t have = size < kFileHeaderSize ? static_cast<size_t>(size) : kFileHeaderSize;
    if (!ReadAt(0, header, have)) return Refuse("cannot read the file header");
    // A short file is compared as far as it goes. Five bytes that match the start of the magic are
    // reported as a truncated header, while five others are reported as no project file.
    size_t magicBytes = have < 8 ? have : 8;
    if (std::memcmp(header, kProjectMagic, magicBytes) != 0)
        return Refuse("not a project file (bad magic)");
    if (have < kFileHeaderSize)
        return Refuse("truncated header: a project file starts with 16 bytes, this one has " +
                      std::to_string(have));
    uint32_t version = GetU32(header + 8);
    if (version != kProjectVersion)
        return Refuse("unsupported project file version " + std::to_string(version) +
                      " (this host reads version " + std::to_string(kProjectVersion) + ")");
    uint32_t count = GetU32(header + 12);
    if (count > kMaxRecords)
        return Refuse("too many channel records: " + std::to_string(count) + " (at most " +
                      std::to_string(kMaxRecords) + ")");

    // Tags and blocks draw on one shared budget: a tag with three blocks uses four entries. This
    // bounds the memory the index takes, even for a file made up of countless empty blocks.
    size_t entries = 0;
    uint64_t pos = kFileHeaderSize;
    for (uint32_t r = 0; r < count; ++r) {
        const std::string where = "channel record " + std::to_string(r);
        // Cannot underflow: pos starts at the header size, which the file is known to have, and
        // each record's end was checked against size.
        uint64_t left = size - pos;
        if (left < kRecordHeaderSize)
            return Refuse(where + ": truncated record header at offset " + std::to_string(pos) +
                          " (" + std::to_string(left) + " bytes left)");
        unsigned char rh[kRecordHeaderSize];
        if (!ReadAt(pos, rh, sizeof rh)) return Refuse(where + ": read error");
        if (std::memcmp(rh, kRecordMarker, 4) != 0)
            return Refuse(where + ": no record marker at offset " + std::to_string(pos));
        uint32_t body = GetU32(rh + 20);
        if (body > left - kRecordHeaderSize)
            return Refuse(where + ": size " + std::to_string(body) +
                          " runs past the end of the file (" +
                          std::to_string(left - kRecordHeaderSize) + " bytes left)");
        // The current length of tags is where this record's first tag will land. A record with an
        // empty body keeps a count of 0.
        RecordEntry rec{GetGuid(rh + 4), tags.size(), 0};
        uint64_t end = pos + kRecordHeaderSize + body;
        uint64_t p = pos + kRecordHeaderSize;
        while (p < end) {
            if (end - p < kTagHeaderSize)
                return Refuse(where + ": truncated tag header at offset " + std::to_string(p));
            unsigned char th[kTagHeaderSize];
            if (!ReadAt(p, th, sizeof th)) return Refuse(where + ": read error");
            const std::string tagWhere = where + ", tag '" + TagText(th) + "'";
            uint32_t content = GetU32(th + 4);
            if (content > end - p - kTagHeaderSize)
                return Refuse(tagWhere + ": size " + std::to_string(content) +
                              " runs past the end of its record (" +
                              std::to_string(end - p - kTagHeaderSize) + " bytes left)");
            if (++entries > kMaxIndexEntries) return Refuse("too many tags and blocks");
            TagEntry tag;
            std::memcpy(tag.name, th, 4);
            tag.firstBlock = blocks.size();
            tag.blockCount = 0;
            uint64_t tend = p + kTagHeaderSize + content;
            uint64_t q = p + kTagHeaderSize;
            // A tag with no content skips this loop and stays in the index with no blocks, so it
            // can still be found by name.
            while (q < tend) {
                const std::string blockWhere =
                    tagWhere + ", block " + std::to_string(tag.blockCount);
                if (tend - q < kBlockHeaderSize)
                    return Refuse(blockWhere + ": truncated block size at offset " +
                                  std::to_string(q));
                unsigned char bh[kBlockHeaderSize];
                if (!ReadAt(q, bh, sizeof bh)) return Refuse(blockWhere + ": read error");
                uint32_t bsize = GetU32(bh);
                if (bsize > tend - q - kBlockHeaderSize)
                    return Refuse(blockWhere + ": size " + std::to_string(bsize) +
                                  " runs past the end of its tag (" +
                                  std::to_string(tend - q - kBlockHeaderSize) + " bytes left)");
                if (++entries > kMaxIndexEntries) return Refuse("too many tags and blocks");
                blocks.push_back(BlockEntry{q + kBlockHeaderSize, bsize});
                ++tag.blockCount;
                // bsize was checked against the rest of the tag, so q reaches tend exactly at the
                // last block and never goes beyond it.
                q += kBlockHeaderSize + bsize;
            }
            tags.push_back(tag);
            ++rec.tagCount;
            p = tend;
        }
        records.push_back(rec);
        pos = end;
    }
    // The records must account for the whole file; leftover bytes mean that the record count and
    // the content disagree.
    if (pos != size)
        return Refuse(std::to_string(size - pos) +
                      " bytes of garbage after the last channel record");
    return true;
}

ZelFileLoader::ZelFileLoader() : pImpl_(new Impl) {}

ZelFileLoader::~ZelFileLoader() {
    pImpl_->Reset();
    delete pImpl_;
}

// Any file opened before is closed first, even if this open then fails. Until Parse succeeds open
// stays false, and on failure only the error text remains.
bool ZelFileLoader::OpenLoadFile(const char* path) {
    Impl& s = *pImpl_;
    s.Reset();
    s.error.clear();
    if (!path || !*path) {
        s.error = "no file name given";
        return false;
    }
    std::string p = ToSlashes(path);
    s.file = std::fopen(p.c_str(), "rb");
    if (!s.file) {
        s.error = "cannot open '" + p + "': " + std::strerror(errno);
        return false;
    }
    // Stays -1 if seeking fails, so one test covers a failed seek and a failed tell.
    int64_t end = -1;
    if (vantor::os::Seek(s.file, 0, SEEK_END) == 0) end = vantor::os::Tell(s.file);
    if (end < 0) {
        s.error = "cannot read '" + p + "': " + std::strerror(errno);
        s.Reset();
        return false;
    }
    s.size = static_cast<uint64_t>(end);
    if (!s.Parse()) {
        s.Reset();
        return false;
    }
    s.open = true;
    return true;
}

// Works on a copy, so the caller may free its buffer as soon as this returns. Null data with size
// 0 passes the first check and is then refused by Parse as an empty file.
bool ZelFileLoader::OpenLoadMemory(const void* data, size_t size) {
    Impl& s = *pImpl_;
    s.Reset();
    s.error.clear();
    if (!data && size) {
        s.error = "no data given";
        return false;
    }
    try {
        s.memory.assign(static_cast<const unsigned char*>(data),
                        static_cast<const unsigned char*>(data) + size);
    } catch (...) {
        s.error = "out of memory";
        return false;
    }
    s.size = size;
    if (!s.Parse()) {
        s.Reset();
        return false;
    }
    s.open = true;
    return true;
}

void ZelFileLoader::CloseLoadFile() { pImpl_->Reset(); }

bool ZelFileLoader::IsOpen() const { return pImpl_->open; }

const char* ZelFileLoader::GetLastError() const { return pImpl_->error.c_str(); }

int ZelFileLoader::GetChannelCount() const { return static_cast<int>(pImpl_->records.size()); }

// On a bad index the caller's type is left unwritten, so check the result before using it.
bool ZelFileLoader::GetChannelTypeId(int index, GUID* type) const {
    if (index < 0 || index >= GetChannelCount() || !type) return false;
    *type = pImpl_->records[static_cast<size_t>(index)].type;
    return true;
}

// Forgets the current tag, so GetInfoIfTag has to follow before any block can be read. A bad index
// also drops the former selection, and later lookups then fail instead of reading the wrong
// record.
bool ZelFileLoader::SelectChannel(int index) {
    Impl& s = *pImpl_;
    s.currentTag = -1;
    s.nextBlock = 0;
    s.pieceOffset = 0;
    if (index < 0 || index >= GetChannelCount()) {
        s.currentRecord = -1;
        return false;
    }
    s.currentRecord = index;
    return true;
}

int ZelFileLoader::GetCurrentChannel() const { return pImpl_->currentRecord; }

// Searches the selected record from its start, so tags can be read in any order, and asking for
// the same tag again rewinds to its first block. If a name occurs twice, the first one wins. A
// failed search leaves no tag selected, and the block calls then return 0.
bool ZelFileLoader::GetInfoIfTag(const char* tag) {
    Impl& s = *pImpl_;
    s.currentTag = -1;
    s.nextBlock = 0;
    s.pieceOffset = 0;
    char name[4];
    if (s.currentRecord < 0 || !EncodeTag(tag, name)) return false;
    const RecordEntry& rec = s.records[static_cast<size_t>(s.currentRecord)];
    for (size_t i = 0; i < rec.tagCount; ++i) {
        if (std::memcmp(s.tags[rec.firstTag + i].name, name, 4) == 0) {
            s.currentTag = static_cast<long>(rec.firstTag + i);
            return true;
        }
    }
    return false;
}

// Gives the full size of the next block, even if part of it was already streamed. An empty block
// and the end of the tag both give 0.
ULONG ZelFileLoader::GetSizeDataBlock(bool bSkip) {
    Impl& s = *pImpl_;
    const BlockEntry* b = s.NextBlock();
    if (!b) return 0;
    if (bSkip) {
        ++s.nextBlock;
        s.pieceOffset = 0;
    }
    return b->size;
}

// dst must have room for the whole block, so ask GetSizeDataBlock first, without skipping.
ULONG ZelFileLoader::CopyTagDataToPointer(void* dst) {
    const BlockEntry* b = pImpl_->NextBlock();
    return CopyTagDataToPointer(dst, b ? b->size : 0);
}

// Uses up the block whatever happens. With a block of 10 bytes and dstSize 4, the first 4 are
// copied, the other 6 are passed over and the next call starts on the following block. A null dst
// just skips. Copying starts at the beginning of the block even after CopyTagDataPiece has read
// part of it.
ULONG ZelFileLoader::CopyTagDataToPointer(void* dst, ULONG dstSize) {
    Impl& s = *pImpl_;
    const BlockEntry* b = s.NextBlock();
    if (!b) return 0;
    ++s.nextBlock;
    s.pieceOffset = 0;
    if (!dst) return 0;
    ULONG n = b->size < dstSize ? b->size : dstSize;
    if (!s.ReadAt(b->offset, dst, n)) {
        // The file changed under us since it was checked: hand out zeros.
        std::memset(dst, 0, n);
        return 0;
    }
    return n;
}

// Streams a block through a small buffer and moves on only when it is used up. A block of 10 bytes
// with dstSize 4 comes as 4, 4 and 2, and the next call begins the following block. A piece never
// spans two blocks, so the caller needs the block's size to know where it ends.
ULONG ZelFileLoader::CopyTagDataPiece(void* dst, ULONG dstSize) {
    Impl& s = *pImpl_;
    const BlockEntry* b = s.NextBlock();
    if (!b) return 0;
    // An empty block has no last piece that would move the position on, so it is stepped over
    // here; otherwise the tag could never be read past it.
    if (b->size == 0) {
        ++s.nextBlock;
        s.pieceOffset = 0;
        return 0;
    }
    if (!dst || dstSize == 0) return 0;
    const uint32_t left = b->size - s.pieceOffset;
    const ULONG n = left < dstSize ? left : dstSize;
    // After a failed read the position stays put, so the same piece can be asked for again.
    if (!s.ReadAt(b->offset + s.pieceOffset, dst, n)) return 0;
    s.pieceOffset += n;
    if (s.pieceOffset == b->size) {
        ++s.nextBlock;
        s.pieceOffset = 0;
    }
    return n;
}
