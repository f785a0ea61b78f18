// Key files (".idx"): a B+-tree of fixed-length keys, each pointing at a
// record number, in fixed-size blocks. Little-endian integers; block n
// starts at n * block size; block 0 is the header.
//
// Header (block 0; the rest of the block is zero):
//
//   offset  size  content
//   ------  ----  ---------------------------------------------------------
//        0     2  block size in bytes, 256..2048
//        2     4  root block (0 when the file holds no key)
//        6     4  highest block number allocated
//       10     4  first leaf (leftmost)
//       14     4  last leaf (rightmost)
//       18     4  first block of the free-block list, 0 when none
//       22     2  key length in bytes
//       24     2  maximum keys per node (even)
//       26     2  offset of the key area of a node as held in memory,
//                 8 * maximum + 24 (recomputed on opening)
//
// Node (any other block):
//
//   offset              size                       content
//   ------------------  -------------------------  ------------------------
//    0                  2                          kind: -1 leaf, 1 inner, 0 free
//    2                  4                          leaf: previous leaf (0 first);
//                                                  free block: next free block
//    6                  4                          leaf: next leaf (0 last)
//   10                  2                          slot count c
//   12 + 8 i            8                          slot i (0 <= i <= c): record
//                                                  number (4), child block (4;
//                                                  0 in leaves)
//   20 + 8 * maximum    (maximum + 1) * key length key of slot i at i * key length
//
// Slots 1..c hold keys in ascending (unsigned byte) order. Inner node: slot
// 0 holds only the leftmost child; slot i >= 1 the child holding keys from
// key i up to key i + 1. The first leaf leaves slot 0 empty; every later
// leaf holds its first key in slot 0 too (the key that also stands in the
// parent), so it holds c + 1 keys. A leaf splits when its count reaches the
// maximum. Maximum keys per node = (block size - 12) / (key length + 8) - 1,
// rounded down to even, at least 2 (the header must hold exactly that). At
// most 64 levels. With two keys per node, splitting an inner node leaves a
// right node of no key and one child.
//
// Writing: an operation (add, delete) gathers the blocks it changes in memory
// and writes them, and the header, only when it has succeeded; a failure
// leaves the file as it was. While the file is locked (a locked section),
// the header and the blocks read are kept in memory, since no other program
// can change them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base_int.h"

namespace isamkit {

class KeyFile {
  public:
    static constexpr int kMaxDepth = 64;
    static constexpr int kHeaderBytes = 28;

    // Creates an empty key file (block size normalised as the format says).
    static void Create(const std::string& path, int blockSize, int keyLength);
    // The block size a request becomes: 0 -> 512, below 256 -> 256, 2048 or
    // more -> 2048.
    static int NormalBlockSize(int requested);
    // Maximum keys per node, or 0 when not even two keys fit.
    static int MaxKeys(int blockSize, int keyLength);

    // Opens an existing key file: 63 missing, 60 bad header.
    KeyFile(std::string path, bool keepOpen);
    ~KeyFile();

    int BlockSize() const { return blockSize_; }
    int KeyLength() const { return keyLen_; }
    const std::string& Path() const { return path_; }

    // Locks the file and starts a locked section (header and blocks cached);
    // Unlock ends it.
    void Lock();
    void Unlock();
    bool Locked() const { return file_.Locked(); }
    void Flush();
    // Forgets the blocks cached in a locked section (another handle of this
    // program wrote the file).
    void DropCache() {
        ForgetCache();
        ++generation_;
    }

    // Adds a key (51 when present).
    void Add(const uint8_t* key, int32_t rec);
    // Deletes a key, returning its record number (52 when absent).
    int32_t Delete(const uint8_t* key);
    // Finds a key exactly; the cursor stands on it. False when absent.
    bool Find(const uint8_t* key, int32_t* rec);
    // The same without moving the cursor.
    bool Contains(const uint8_t* key, int32_t* rec);
    // Walks (1 on a key, -2/-3 at the ends as the C interface says).
    int First(uint8_t* key, int32_t* rec);
    int Last(uint8_t* key, int32_t* rec);
    int Next(uint8_t* key, int32_t* rec);
    int Prev(uint8_t* key, int32_t* rec);
    int Current(uint8_t* key, int32_t* rec);
    // First key not below the prefix padded with zero bytes.
    int Approx(const uint8_t* prefix, int length, uint8_t* key, int32_t* rec);
    void PutMark();
    int GetMark(uint8_t* key, int32_t* rec);

    // Checks the structure; on a problem returns false with its description.
    bool Check(std::string& problem, int64_t& keys,
               std::vector<std::pair<std::string, int32_t>>* all = nullptr);

  private:
    struct Node {
        int32_t block = 0;
        int16_t kind = 0;
        int32_t prev = 0, next = 0;
        std::vector<uint8_t> keys;      // n keys
        std::vector<int32_t> recs;      // n record numbers
        std::vector<int32_t> children;  // inner: n + 1 (child of slot 0, then of each key)
        int n() const { return static_cast<int>(recs.size()); }
    };
    enum class State { kBefore, kOn, kAfter };
    struct Cursor {
        State state = State::kBefore;
        std::vector<uint8_t> key;
        int32_t rec = 0;
        int32_t leaf = 0;
        int idx = 0;
    };
    struct Step {
        Node node;      // read when first needed (Loaded)
        int child = 0;  // which child was taken: 0 = slot 0, i = the child of key i
        int32_t block = 0;
        bool loaded = false;
    };
    Node& Loaded(Step& s) {
        if (!s.loaded) {
            s.node = Read(s.block);
            s.loaded = true;
        }
        return s.node;
    }

    class Session;      // keeps the file open (and the header fresh) during a call
    class Op;           // the blocks and header one change writes, all or none
    struct Rebuild {};  // a delete the local rules cannot place

    void ReadHeader();
    void WriteHeader();
    // The bytes of a block: as changed by the running operation, as cached
    // in a locked section, or from the file.
    const uint8_t* Block(int32_t block);
    // The cache of a locked section: block n at n * block size, when read.
    uint8_t* Cached(int32_t block) {
        return cacheHas_.size() > static_cast<size_t>(block) &&
                       cacheHas_[static_cast<size_t>(block)]
                   ? &cacheData_[static_cast<size_t>(block) * static_cast<size_t>(blockSize_)]
                   : nullptr;
    }
    uint8_t* CacheSlot(int32_t block);
    void ForgetCache() { std::fill(cacheHas_.begin(), cacheHas_.end(), 0); }
    std::vector<uint8_t>* Staged(int32_t block) {
        for (auto& [b, bytes] : staged_)
            if (b == block) return &bytes;
        return nullptr;
    }
    std::vector<uint8_t>& Stage(int32_t block) {
        if (auto* s = Staged(block)) return *s;
        staged_.emplace_back(block, std::vector<uint8_t>());
        return staged_.back().second;
    }
    // Decodes a block; with `ordered`, a node whose keys do not ascend is
    // damaged (what a walk relies on).
    Node Read(int32_t block, bool ordered = false);
    void Write(const Node& node);
    int32_t Allocate();
    void Release(int32_t block);
    int LeafCount(const Node& leaf) const { return leaf.prev == 0 ? leaf.n() : leaf.n() - 1; }
    int Compare(const uint8_t* a, const uint8_t* b) const;
    const uint8_t* KeyAt(const Node& n, int i) const {
        return n.keys.data() + static_cast<size_t>(i) * keyLen_;
    }
    // Descends to the leaf that holds or would hold `key`.
    Node Descend(const uint8_t* key, std::vector<Step>* path);
    void AddKey(const uint8_t* key, int32_t rec);
    // Builds the tree again from its keys, without `deleted_`.
    void RebuildWithout();
    int LowerBound(const Node& leaf, const uint8_t* key) const;
    void InsertInner(std::vector<Step>& path, const uint8_t* key, int32_t rec, int32_t child);
    void Rebalance(std::vector<Step>& path, Node node);
    void ReplaceSeparator(std::vector<Step>& path, const uint8_t* oldKey, const uint8_t* newKey,
                          int32_t newRec);
    int Deliver(const Node& leaf, int idx, uint8_t* key, int32_t* rec);
    int DeliverAfter(const Node& leaf, int idx, bool forward, const uint8_t* from, uint8_t* key,
                     int32_t* rec);
    int SeekAfter(const std::vector<uint8_t>& key, bool after, bool trustFirst, uint8_t* out,
                  int32_t* rec);
    // The key at position `i` of `leaf`, or the nearest one beyond it along
    // the leaf chain in the walking direction; the end state when there is
    // none. Keys reached must move away from `from`, except that with
    // `trustFirst` the key at `i` itself is taken as found by a search.
    int WalkFrom(Node leaf, int i, bool forward, const uint8_t* from, bool trustFirst, uint8_t* out,
                 int32_t* rec);
    // Next (forward) or Prev from a cursor that is on a key.
    int Move(bool forward, uint8_t* key, int32_t* rec);
    // Checks the subtree at `block`; its lowest key into `low`.
    bool CheckNode(int32_t block, int depth, int& leafDepth, std::vector<Node>& leaves,
                   std::vector<uint8_t>& low, std::string& problem, std::vector<char>& seen);

    std::string path_;
    bool keepOpen_;
    File file_;
    bool section_ = false;            // locked: header and blocks cached
    std::vector<uint8_t> cacheData_;  // committed blocks (in a section), by number
    std::vector<char> cacheHas_;
    std::vector<std::pair<int32_t, std::vector<uint8_t>>> staged_;  // changed by the running op
    std::vector<uint8_t> scratch_;
    // The cursor's leaf as last decoded, valid in a locked section until the
    // next change (`generation_` counts changes and sections).
    Node walkLeaf_;
    uint64_t walkGeneration_ = 0, generation_ = 1;
    int blockSize_ = 0, keyLen_ = 0, maxKeys_ = 0;
    int32_t root_ = 0, maxBlock_ = 0, firstLeaf_ = 0, lastLeaf_ = 0, freeList_ = 0;
    Cursor cursor_, mark_;
    bool hasMark_ = false;
    int hops_ = 0;                  // leaf hops since the walk began, against cyclic chains
    std::vector<uint8_t> deleted_;  // the key being deleted
};

// Keeps the file open for the length of a call (unless it stays open
// anyway) and brings the header up to date.
class KeyFile::Session {
  public:
    explicit Session(KeyFile& k) : k_(k) {
        if (k_.section_) return;  // the header read at the lock still holds
        if (!k_.file_.IsOpen()) {
            k_.file_.Open(k_.path_);
            opened_ = true;
        }
        try {
            k_.ReadHeader();
        } catch (...) {
            Done();
            throw;
        }
    }
    ~Session() { Done(); }

  private:
    void Done() {
        if (opened_ && !k_.keepOpen_ && !k_.file_.Locked()) k_.file_.Close();
        opened_ = false;
    }
    KeyFile& k_;
    bool opened_ = false;
};

}  // namespace isamkit
