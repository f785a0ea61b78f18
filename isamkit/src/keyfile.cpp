/*
 * Keeps fixed-length keys with their record numbers in a B+ tree of equal-sized blocks, block 0
 * being the header. The leaves hold all the keys and are chained both ways for walks; inner nodes
 * hold copies of keys that start later leaves. A change descends to a leaf, stages the blocks it
 * touches and lets Op write them at the end, so an error before that leaves the file alone. Walks
 * remember the last key as well as its place, so they can go on after the tree has changed.
 * Between Lock and Unlock, blocks are cached.
 */
#include <algorithm>
#include <cstring>

#include "keyfile_int.h"

namespace isamkit {

// 0 asks for the default of 512; other values are held within 256 to 2048, the range ReadHeader
// accepts.
int KeyFile::NormalBlockSize(int requested) {
    if (requested == 0) return 512;
    if (requested < 256) return 256;
    if (requested >= 2048) return 2048;
    return requested;
}

// A block has 12 bytes in front, then max + 1 slots of 8 bytes and as many keys. With 512 bytes
// and keys of 11: 500 / 19 = 26, less the extra slot 25, made even 24, so that a split can halve
// it. Below two keys the answer is 0: the key is too long for the block.
int KeyFile::MaxKeys(int blockSize, int keyLength) {
    if (keyLength <= 0) return 0;
    int m = (blockSize - 12) / (keyLength + 8) - 1;
    m -= m % 2;
    return m >= 2 ? m : 0;
}

void KeyFile::Create(const std::string& path, int blockSize, int keyLength) {
    const int bs = NormalBlockSize(blockSize);
    const int max = MaxKeys(bs, keyLength);
    if (max == 0 || keyLength > 0xFFFF) Fail(kKeyLength);
    // Root, leaf ends, highest block and free list stay 0, which is the empty tree. A whole block
    // is written so that block n starts at n times the block size.
    std::vector<uint8_t> block(static_cast<size_t>(bs), 0);
    Put16(&block[0], static_cast<uint32_t>(bs));
    Put16(&block[22], static_cast<uint32_t>(keyLength));
    Put16(&block[24], static_cast<uint32_t>(max));
    Put16(&block[26], static_cast<uint32_t>(8 * max + 24));
    File f;
    f.Open(path, true);
    f.WriteAt(0, block.data(), block.size());
}

KeyFile::KeyFile(std::string path, bool keepOpen) : path_(std::move(path)), keepOpen_(keepOpen) {
    Session s(*this);  // validates the header
}

KeyFile::~KeyFile() = default;

void KeyFile::ReadHeader() {
    uint8_t h[kHeaderBytes];
    file_.ReadAt(0, h, sizeof h, kKeyHeader);
    const int bs = Get16(h);
    const int keyLen = Get16(h + 22);
    const int max = Get16(h + 24);
    // The maximum follows from the block and key sizes; a header whose
    // maximum or key length was changed would misplace every key.
    if (bs < 256 || bs > 2048 || keyLen < 1 || max < 2 || max != MaxKeys(bs, keyLen))
        Fail(kKeyHeader);
    const int32_t maxBlock = Get32(h + 6);
    const int32_t values[] = {Get32(h + 2), Get32(h + 10), Get32(h + 14), Get32(h + 18)};
    if (maxBlock < 0) Fail(kKeyHeader);
    for (int32_t v : values)
        if (v < 0 || v > maxBlock) Fail(kKeyHeader);
    // Block 0 is the header, so a highest block of 3 needs a file of 4 blocks.
    if (file_.Size() < static_cast<uint64_t>(maxBlock + 1ull) * static_cast<uint64_t>(bs))
        Fail(kKeyHeader);
    blockSize_ = bs;
    keyLen_ = keyLen;
    maxKeys_ = max;
    root_ = values[0];
    maxBlock_ = maxBlock;
    firstLeaf_ = values[1];
    lastLeaf_ = values[2];
    freeList_ = values[3];
    if ((root_ == 0) != (firstLeaf_ == 0) || (root_ == 0) != (lastLeaf_ == 0)) Fail(kKeyHeader);
}

void KeyFile::WriteHeader() {
    uint8_t h[kHeaderBytes] = {};
    Put16(h, static_cast<uint32_t>(blockSize_));
    Put32(h + 2, root_);
    Put32(h + 6, maxBlock_);
    Put32(h + 10, firstLeaf_);
    Put32(h + 14, lastLeaf_);
    Put32(h + 18, freeList_);
    Put16(h + 22, static_cast<uint32_t>(keyLen_));
    Put16(h + 24, static_cast<uint32_t>(maxKeys_));
    Put16(h + 26, static_cast<uint32_t>(8 * maxKeys_ + 24));
    file_.WriteAt(0, h, sizeof h);
}

// Marks the block as cached before its bytes are there: the caller must fill it at once or clear
// the mark, as Block does when a read fails. A later call may move the storage, so the pointer is
// for immediate use.
uint8_t* KeyFile::CacheSlot(int32_t block) {
    const auto n = static_cast<size_t>(block) + 1;
    if (cacheHas_.size() < n) {
        const size_t grown = std::max(n, cacheHas_.size() * 2);
        cacheHas_.resize(grown, 0);
        cacheData_.resize(grown * static_cast<size_t>(blockSize_));
    }
    cacheHas_[static_cast<size_t>(block)] = 1;
    return &cacheData_[static_cast<size_t>(block) * static_cast<size_t>(blockSize_)];
}

// Looks in the staged blocks first so that a change sees its own writes, then in the cache, then
// in the file. Outside a locked section file reads share one scratch buffer, so the next one
// overwrites the bytes returned here.
const uint8_t* KeyFile::Block(int32_t block) {
    if (block < 1 || block > maxBlock_) Fail(kKeyDamaged);
    if (auto* s = Staged(block)) return s->data();
    if (section_) {
        if (const uint8_t* c = Cached(block)) return c;
        uint8_t* slot = CacheSlot(block);
        try {
            file_.ReadAt(static_cast<uint64_t>(block) * static_cast<uint64_t>(blockSize_), slot,
                         static_cast<size_t>(blockSize_), kKeyDamaged);
        } catch (...) {
            cacheHas_[static_cast<size_t>(block)] = 0;
            throw;
        }
        return slot;
    }
    scratch_.resize(static_cast<size_t>(blockSize_));
    file_.ReadAt(static_cast<uint64_t>(block) * static_cast<uint64_t>(blockSize_), scratch_.data(),
                 scratch_.size(), kKeyDamaged);
    return scratch_.data();
}

// Decodes and checks a block. In the first leaf slot 0 stays unused, and in an inner node it holds
// just the leftmost child; a later leaf has a key there. The count is the number of the last used
// slot, so a count of 5 means 5 keys in the first leaf and 6 in a later one.
KeyFile::Node KeyFile::Read(int32_t block, bool ordered) {
    const uint8_t* b = Block(block);
    Node n;
    n.block = block;
    n.kind = GetS16(&b[0]);
    const int count = Get16(&b[10]);
    // No node reaches the maximum: a leaf or inner node splits when it does.
    if ((n.kind != -1 && n.kind != 1) || count >= maxKeys_) Fail(kKeyDamaged);
    const size_t keyArea = 20 + 8 * static_cast<size_t>(maxKeys_);
    auto slotRec = [&](int i) { return Get32(&b[12 + 8 * static_cast<size_t>(i)]); };
    auto slotChild = [&](int i) { return Get32(&b[16 + 8 * static_cast<size_t>(i)]); };
    auto slotKey = [&](int i) { return &b[keyArea + static_cast<size_t>(i) * keyLen_]; };
    if (n.kind == -1) {
        n.prev = Get32(&b[2]);
        n.next = Get32(&b[6]);
        if (n.prev < 0 || n.prev > maxBlock_ || n.next < 0 || n.next > maxBlock_) Fail(kKeyDamaged);
        const int first = n.prev == 0 ? 1 : 0;
        // The keys of slots first..count lie one after another.
        if (count >= first) n.keys.assign(slotKey(first), slotKey(count) + keyLen_);
        n.recs.reserve(static_cast<size_t>(count + 1));
        for (int i = first; i <= count; ++i)
            n.recs.push_back(slotRec(i));
    } else {
        if (count >= 1) n.keys.assign(slotKey(1), slotKey(count) + keyLen_);
        n.recs.reserve(static_cast<size_t>(count));
        n.children.reserve(static_cast<size_t>(count) + 1);
        n.children.push_back(slotChild(0));
        for (int i = 1; i <= count; ++i) {
            n.recs.push_back(slotRec(i));
            n.children.push_back(slotChild(i));
        }
        // A node can't be its own child; longer circles are caught by the depth limit in Descend.
        for (int32_t c : n.children)
            if (c < 1 || c > maxBlock_ || c == block) Fail(kKeyDamaged);
    }
    // Keys ascend within a node; anything else is a damaged block (or keys
    // read with a wrong length).
    if (ordered)
        for (int i = 1; i < n.n(); ++i)
            if (Compare(KeyAt(n, i - 1), KeyAt(n, i)) >= 0) Fail(kKeyDamaged);
    return n;
}

// Encodes a node in the layout Read expects and stages it; the file is untouched until Op::Commit.
void KeyFile::Write(const Node& n) {
    std::vector<uint8_t> b(static_cast<size_t>(blockSize_), 0);
    const size_t keyArea = 20 + 8 * static_cast<size_t>(maxKeys_);
    auto put = [&](int slot, int32_t rec, int32_t child, const uint8_t* key) {
        Put32(&b[12 + 8 * static_cast<size_t>(slot)], rec);
        Put32(&b[16 + 8 * static_cast<size_t>(slot)], child);
        if (key)
            std::memcpy(&b[keyArea + static_cast<size_t>(slot) * keyLen_], key,
                        static_cast<size_t>(keyLen_));
    };
    Put16(&b[0], static_cast<uint16_t>(n.kind));
    int count;
    if (n.kind == -1) {
        Put32(&b[2], n.prev);
        Put32(&b[6], n.next);
        const int first = n.prev == 0 ? 1 : 0;
        // Five keys give 5 in the first leaf and 4 in a later one. A later leaf without keys would
        // give -1 and is refused, so Rebalance has to remove such a leaf rather than write it.
        count = n.n() - 1 + first;
        if (count < 0 || count > maxKeys_) Fail(kKeyDamaged);
        for (int i = 0; i < n.n(); ++i)
            put(i + first, n.recs[static_cast<size_t>(i)], 0, KeyAt(n, i));
    } else {
        count = n.n();
        if (count > maxKeys_) Fail(kKeyDamaged);
        put(0, 0, n.children[0], nullptr);
        for (int i = 0; i < n.n(); ++i)
            put(i + 1, n.recs[static_cast<size_t>(i)], n.children[static_cast<size_t>(i) + 1],
                KeyAt(n, i));
    }
    Put16(&b[10], static_cast<uint32_t>(count));
    Stage(n.block) = std::move(b);
}

int32_t KeyFile::Allocate() {
    if (freeList_ != 0) {
        const uint8_t* h = Block(freeList_);
        const int32_t next = Get32(h + 2);
        // A free block has kind 0. Another kind means that the list leads to a block still in use,
        // which must not be handed out.
        if (GetS16(h) != 0 || next < 0 || next > maxBlock_ || next == freeList_) Fail(kKeyDamaged);
        const int32_t block = freeList_;
        freeList_ = next;
        return block;
    }
    if (maxBlock_ == INT32_MAX) Fail(kNoMoreKeys);
    return ++maxBlock_;
}

// Puts the block in front of the free list, so the last one released is the first to be used
// again.
void KeyFile::Release(int32_t block) {
    std::vector<uint8_t> b(static_cast<size_t>(blockSize_), 0);
    Put16(&b[0], 0);
    Put32(&b[2], freeList_);
    Stage(block) = std::move(b);
    freeList_ = block;
}

// The blocks and header one change writes: all of them when it succeeds,
// none when it fails.
class KeyFile::Op {
  public:
    explicit Op(KeyFile& k)
        : k_(k),
          root_(k.root_),
          max_(k.maxBlock_),
          first_(k.firstLeaf_),
          last_(k.lastLeaf_),
          free_(k.freeList_) {
        k_.staged_.clear();
    }
    ~Op() {
        if (!done_) Reset();
    }
    // Back to the state before the change (the change may start again).
    void Reset() {
        k_.staged_.clear();
        k_.root_ = root_;
        k_.maxBlock_ = max_;
        k_.firstLeaf_ = first_;
        k_.lastLeaf_ = last_;
        k_.freeList_ = free_;
    }
    void Commit() {
        try {
            // Blocks go out before the header, because ReadHeader refuses a header that counts
            // more blocks than the file holds.
            for (const auto& [block, bytes] : k_.staged_)
                k_.file_.WriteAt(
                    static_cast<uint64_t>(block) * static_cast<uint64_t>(k_.blockSize_),
                    bytes.data(), bytes.size());
            if (k_.root_ != root_ || k_.maxBlock_ != max_ || k_.firstLeaf_ != first_ ||
                k_.lastLeaf_ != last_ || k_.freeList_ != free_)
                k_.WriteHeader();
        } catch (...) {
            k_.ForgetCache();  // the file may hold part of the change
            throw;
        }
        if (k_.section_)
            for (auto& [block, bytes] : k_.staged_)
                std::memcpy(k_.CacheSlot(block), bytes.data(), bytes.size());
        k_.staged_.clear();
        ++k_.generation_;
        done_ = true;
    }

  private:
    KeyFile& k_;
    int32_t root_, max_, first_, last_, free_;
    bool done_ = false;
};

// Plain unsigned byte order. For keys ending in a little-endian record number, equal field values
// are therefore not in record order: record 256 (00 01 00 00) comes before record 1 (01 00 00 00).
int KeyFile::Compare(const uint8_t* a, const uint8_t* b) const {
    return std::memcmp(a, b, static_cast<size_t>(keyLen_));
}

// Gives the first place whose key is not below `key`, or n() when all are below. Among 10, 20, 30
// a search for 20 gives 1, for 25 gives 2 and for 40 gives 3.
int KeyFile::LowerBound(const Node& leaf, const uint8_t* key) const {
    int lo = 0, hi = leaf.n();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (Compare(KeyAt(leaf, mid), key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Finds the leaf where `key` is or would be; the tree must not be empty. With `path`, it notes
// each inner node passed and the child taken, which inserting and deleting need to work upwards
// again.
KeyFile::Node KeyFile::Descend(const uint8_t* key, std::vector<Step>* path) {
    // Inner nodes are searched in their bytes; only the leaf is decoded.
    const size_t keyArea = 20 + 8 * static_cast<size_t>(maxKeys_);
    int32_t block = root_;
    for (int depth = 1;; ++depth) {
        const uint8_t* b = Block(block);
        const int16_t kind = GetS16(&b[0]);
        if (kind == -1) return Read(block);
        const int count = Get16(&b[10]);
        if (kind != 1 || count >= maxKeys_ || depth >= kMaxDepth) Fail(kKeyDamaged);
        // The child of the last key not above `key` (slot 0 below key 1).
        int lo = 0, hi = count;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            // An equal separator leads right, as it is the first key on its right side. With
            // separators 20 and 40, key 10 takes child 0, key 20 child 1 and key 50 child 2.
            if (Compare(&b[keyArea + static_cast<size_t>(mid + 1) * keyLen_], key) <= 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        const int32_t child = Get32(&b[16 + 8 * static_cast<size_t>(lo)]);
        if (child < 1 || child > maxBlock_ || child == block) Fail(kKeyDamaged);
        if (path) {
            Step step;
            step.block = block;
            step.child = lo;
            path->push_back(std::move(step));
        }
        block = child;
    }
}

// Puts the separator of a new right half, and its block, into the parent after the child that
// split. A parent that fills up splits as well, and the call repeats one level up until a node has
// room or a new root is made.
void KeyFile::InsertInner(std::vector<Step>& path, const uint8_t* key, int32_t rec, int32_t child) {
    if (path.empty()) {
        // The root split: a new root over the two halves.
        Node root;
        root.block = Allocate();
        root.kind = 1;
        root.children = {root_, child};
        root.keys.assign(key, key + keyLen_);
        root.recs = {rec};
        Write(root);
        root_ = root.block;
        return;
    }
    Step step = std::move(path.back());
    path.pop_back();
    Node& p = Loaded(step);
    const auto at = static_cast<size_t>(step.child);
    p.keys.insert(p.keys.begin() + static_cast<long>(at * keyLen_), key, key + keyLen_);
    p.recs.insert(p.recs.begin() + static_cast<long>(at), rec);
    p.children.insert(p.children.begin() + static_cast<long>(at) + 1, child);
    // A node splits on reaching the maximum, not on passing it, since Read refuses a count that
    // high.
    if (p.n() < maxKeys_) {
        Write(p);
        return;
    }
    // Split: the middle key moves up, its child starts the right node.
    const int half = maxKeys_ / 2;
    // With a maximum of 26, keys 0 to 12 stay left, key 13 goes up and keys 14 to 25 go right.
    // With a maximum of 2, the right node gets one child and no key.
    Node right;
    right.block = Allocate();
    right.kind = 1;
    const auto h = static_cast<size_t>(half);
    std::vector<uint8_t> middle(KeyAt(p, half), KeyAt(p, half) + keyLen_);
    const int32_t middleRec = p.recs[h];
    right.keys.assign(p.keys.begin() + static_cast<long>((h + 1) * keyLen_), p.keys.end());
    right.recs.assign(p.recs.begin() + static_cast<long>(h) + 1, p.recs.end());
    right.children.assign(p.children.begin() + static_cast<long>(h) + 1, p.children.end());
    p.keys.resize(h * keyLen_);
    p.recs.resize(h);
    p.children.resize(h + 1);
    Write(p);
    Write(right);
    // With no step left, the next call puts a new root over root_, so the node just split must be
    // the root.
    if (path.empty() && p.block != root_) Fail(kKeyDamaged);
    InsertInner(path, middle.data(), middleRec, right.block);
}

void KeyFile::Add(const uint8_t* key, int32_t rec) {
    Session s(*this);
    Op op(*this);
    AddKey(key, rec);
    op.Commit();
}

void KeyFile::AddKey(const uint8_t* key, int32_t rec) {
    if (root_ == 0) {
        Node leaf;
        leaf.block = Allocate();
        leaf.kind = -1;
        leaf.keys.assign(key, key + keyLen_);
        leaf.recs = {rec};
        Write(leaf);
        root_ = firstLeaf_ = lastLeaf_ = leaf.block;
        return;
    }
    std::vector<Step> path;
    Node leaf = Descend(key, &path);
    const int i = LowerBound(leaf, key);
    if (i < leaf.n() && Compare(KeyAt(leaf, i), key) == 0) Fail(kKeyFound);
    leaf.keys.insert(leaf.keys.begin() + static_cast<long>(i) * keyLen_, key, key + keyLen_);
    leaf.recs.insert(leaf.recs.begin() + i, rec);
    if (LeafCount(leaf) < maxKeys_) {
        Write(leaf);
        return;
    }
    // Split: the left keeps maximum / 2 slots; the next key starts the right.
    const int keep = maxKeys_ / 2 + (leaf.prev == 0 ? 0 : 1);
    // With a maximum of 26 the first leaf keeps 13 keys and a later one 14. Both then have a count
    // of 13, as a later leaf also uses slot 0.
    Node right;
    right.block = Allocate();
    right.kind = -1;
    right.prev = leaf.block;
    right.next = leaf.next;
    right.keys.assign(leaf.keys.begin() + static_cast<long>(keep) * keyLen_, leaf.keys.end());
    right.recs.assign(leaf.recs.begin() + keep, leaf.recs.end());
    leaf.keys.resize(static_cast<size_t>(keep) * keyLen_);
    leaf.recs.resize(static_cast<size_t>(keep));
    // The leaf that followed must point back to the new one, or walks backwards would skip it.
    if (leaf.next != 0) {
        Node after = Read(leaf.next);
        if (after.kind != -1) Fail(kKeyDamaged);
        after.prev = right.block;
        Write(after);
    }
    leaf.next = right.block;
    if (lastLeaf_ == leaf.block) lastLeaf_ = right.block;
    Write(leaf);
    Write(right);
    // Here the key is copied up and stays in the leaf, while in InsertInner the middle key moves.
    InsertInner(path, KeyAt(right, 0), right.recs[0], right.block);
}

// The way out when a delete can't rebalance: gathers every key but deleted_ from the leaf chain
// and builds the tree again. Delete resets the change first, so the chain is the one from before
// and still holds the deleted key.
void KeyFile::RebuildWithout() {
    std::vector<std::pair<std::vector<uint8_t>, int32_t>> all;
    int hops = 0;
    for (int32_t b = firstLeaf_; b != 0;) {
        Node leaf = Read(b);
        if (leaf.kind != -1 || ++hops > maxBlock_ + 1) Fail(kKeyDamaged);
        for (int i = 0; i < leaf.n(); ++i)
            if (Compare(KeyAt(leaf, i), deleted_.data()) != 0)
                all.emplace_back(std::vector<uint8_t>(KeyAt(leaf, i), KeyAt(leaf, i) + keyLen_),
                                 leaf.recs[static_cast<size_t>(i)]);
        b = leaf.next;
    }
    // Every block becomes free (the lowest first to be reused), then the
    // keys go in again in order.
    freeList_ = 0;
    for (int32_t b = maxBlock_; b >= 1; --b)
        Release(b);
    root_ = firstLeaf_ = lastLeaf_ = 0;
    for (const auto& [k, r] : all)
        AddKey(k.data(), r);
}

// Puts the new first key of a leaf where the old one stands as a separator. Going up, that is the
// first node not entered by child 0; child 2 has its separator at key 1. On the far left of the
// tree there is none and nothing changes. Keys have one length, so the node's size stays the same.
void KeyFile::ReplaceSeparator(std::vector<Step>& path, const uint8_t* oldKey,
                               const uint8_t* newKey, int32_t newRec) {
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (it->child == 0) continue;  // leftmost child: the separator stands higher up
        Node& n = Loaded(*it);
        uint8_t* k = n.keys.data() + static_cast<size_t>(it->child - 1) * keyLen_;
        if (std::memcmp(k, oldKey, static_cast<size_t>(keyLen_)) != 0) Fail(kKeyDamaged);
        std::memcpy(k, newKey, static_cast<size_t>(keyLen_));
        n.recs[static_cast<size_t>(it->child - 1)] = newRec;
        Write(n);
        return;
    }
}

// Takes the node at the end of `path`, changed but not yet written, and writes it, merges it with
// a neighbour or evens the two out. A merge takes a key from the parent, so the parent goes
// through the same steps in turn.
void KeyFile::Rebalance(std::vector<Step>& path, Node node) {
    if (path.empty()) {  // the root
        if (node.kind == 1 && node.n() == 0) {
            // A root left with one child gives way to it, and the tree loses a level.
            root_ = node.children[0];
            Release(node.block);
        } else if (node.kind == -1 && node.n() == 0) {
            Release(node.block);
            root_ = firstLeaf_ = lastLeaf_ = 0;
        } else {
            Write(node);
        }
        return;
    }
    Step& up = path.back();
    Node& parent = Loaded(up);
    if (parent.n() == 0) {
        // A parent of one child (two keys per node): nothing to balance with.
        const bool empty = node.kind == -1 ? node.n() == 0 : node.children.empty();
        // An empty leaf can't be written and has no neighbour here, so the exception takes Delete
        // to RebuildWithout.
        if (empty) throw Rebuild{};
        Write(node);
        return;
    }
    const int c = up.child;
    Node left, right;
    int sep;  // the parent's key between left and right
    // The partner is the left neighbour; child 0 has none and takes its right one. For child 3 the
    // pair is children 2 and 3 with key 2 between them.
    const bool nodeIsLeft = c == 0;
    if (nodeIsLeft) {
        left = std::move(node);
        right = Read(parent.children[1]);
        sep = 0;
    } else {
        left = Read(parent.children[static_cast<size_t>(c) - 1]);
        right = std::move(node);
        sep = c - 1;
    }
    if (left.kind != right.kind) Fail(kKeyDamaged);
    const Node& changed = nodeIsLeft ? left : right;
    const auto s = static_cast<size_t>(sep);

    if (left.kind == -1) {
        const int merged = left.n() + right.n() - (left.prev == 0 ? 0 : 1);
        // `merged` is the count the joined leaf would have. With a maximum of 26, later leaves of
        // 12 and 14 keys give 25 and are joined; one more key gives 26, which Read would refuse.
        if (merged < maxKeys_) {
            // Merge the right leaf into the left one.
            if (nodeIsLeft && left.n() == 0 && left.prev != 0) {
                // The emptied leaf's lowest key stood higher up; the right
                // leaf's first key takes its place.
                std::vector<Step> above(path.begin(), path.end() - 1);
                ReplaceSeparator(above, deleted_.data(), KeyAt(right, 0), right.recs[0]);
                // The steps go back into the path so that the levels above carry on from the
                // changed nodes and don't write older ones over them.
                for (size_t i = 0; i < above.size(); ++i)
                    path[i] = std::move(above[i]);
            }
            left.keys.insert(left.keys.end(), right.keys.begin(), right.keys.end());
            left.recs.insert(left.recs.end(), right.recs.begin(), right.recs.end());
            left.next = right.next;
            if (right.next != 0) {
                Node after = Read(right.next);
                if (after.kind != -1) Fail(kKeyDamaged);
                after.prev = left.block;
                Write(after);
            }
            if (lastLeaf_ == right.block) lastLeaf_ = left.block;
            Release(right.block);
            Write(left);
            parent.keys.erase(parent.keys.begin() + static_cast<long>(s * keyLen_),
                              parent.keys.begin() + static_cast<long>((s + 1) * keyLen_));
            parent.recs.erase(parent.recs.begin() + static_cast<long>(s));
            parent.children.erase(parent.children.begin() + static_cast<long>(s) + 1);
            // Moved out first, because pop_back destroys the step that `parent` belongs to.
            Node p = std::move(parent);
            path.pop_back();
            Rebalance(path, std::move(p));
            return;
        }
        // Too full to join, but still more than a quarter of the maximum (7 keys or more for 26):
        // the leaf is written without touching its neighbour.
        if (changed.n() > maxKeys_ / 4 && !(nodeIsLeft && left.n() == 0)) {
            Write(changed);
            return;
        }
        // Balance the two leaves.
        std::vector<uint8_t> keys = left.keys;
        keys.insert(keys.end(), right.keys.begin(), right.keys.end());
        std::vector<int32_t> recs = left.recs;
        recs.insert(recs.end(), right.recs.begin(), right.recs.end());
        const int total = static_cast<int>(recs.size());
        // Leaves of 6 and 26 keys become 16 and 16; the right one's new first key then becomes the
        // separator.
        const int toLeft = total / 2;
        left.keys.assign(keys.begin(), keys.begin() + static_cast<long>(toLeft) * keyLen_);
        left.recs.assign(recs.begin(), recs.begin() + toLeft);
        right.keys.assign(keys.begin() + static_cast<long>(toLeft) * keyLen_, keys.end());
        right.recs.assign(recs.begin() + toLeft, recs.end());
        std::memcpy(parent.keys.data() + s * keyLen_, KeyAt(right, 0),
                    static_cast<size_t>(keyLen_));
        parent.recs[s] = right.recs[0];
        Write(left);
        Write(right);
        Write(parent);
        return;
    }

    // Inner nodes.
    const int merged = left.n() + right.n() + 1;
    // The separator comes down between the two halves, which is the 1 in `merged`; without it the
    // children would outnumber the keys by two.
    if (merged < maxKeys_) {
        left.keys.insert(left.keys.end(), parent.keys.begin() + static_cast<long>(s * keyLen_),
                         parent.keys.begin() + static_cast<long>((s + 1) * keyLen_));
        left.recs.push_back(parent.recs[s]);
        left.keys.insert(left.keys.end(), right.keys.begin(), right.keys.end());
        left.recs.insert(left.recs.end(), right.recs.begin(), right.recs.end());
        left.children.insert(left.children.end(), right.children.begin(), right.children.end());
        Release(right.block);
        Write(left);
        parent.keys.erase(parent.keys.begin() + static_cast<long>(s * keyLen_),
                          parent.keys.begin() + static_cast<long>((s + 1) * keyLen_));
        parent.recs.erase(parent.recs.begin() + static_cast<long>(s));
        parent.children.erase(parent.children.begin() + static_cast<long>(s) + 1);
        Node p = std::move(parent);
        path.pop_back();
        Rebalance(path, std::move(p));
        return;
    }
    if (changed.n() > maxKeys_ / 4) {
        Write(changed);
        return;
    }
    // Balance through the parent: the separator comes down, another goes up.
    std::vector<uint8_t> keys = left.keys;
    keys.insert(keys.end(), parent.keys.begin() + static_cast<long>(s * keyLen_),
                parent.keys.begin() + static_cast<long>((s + 1) * keyLen_));
    keys.insert(keys.end(), right.keys.begin(), right.keys.end());
    std::vector<int32_t> recs = left.recs;
    recs.push_back(parent.recs[s]);
    recs.insert(recs.end(), right.recs.begin(), right.recs.end());
    std::vector<int32_t> children = left.children;
    children.insert(children.end(), right.children.begin(), right.children.end());
    const int total = static_cast<int>(recs.size());
    const int toLeft = total / 2;
    const auto tl = static_cast<size_t>(toLeft);
    left.keys.assign(keys.begin(), keys.begin() + static_cast<long>(tl * keyLen_));
    left.recs.assign(recs.begin(), recs.begin() + toLeft);
    left.children.assign(children.begin(), children.begin() + toLeft + 1);
    // Nodes of 6 and 24 keys make 31 with the separator: 15 go left, key 15 goes up and 15 go
    // right, each side with 16 children.
    std::memcpy(parent.keys.data() + s * keyLen_, keys.data() + tl * keyLen_,
                static_cast<size_t>(keyLen_));
    parent.recs[s] = recs[tl];
    right.keys.assign(keys.begin() + static_cast<long>((tl + 1) * keyLen_), keys.end());
    right.recs.assign(recs.begin() + toLeft + 1, recs.end());
    right.children.assign(children.begin() + toLeft + 1, children.end());
    Write(left);
    Write(right);
    Write(parent);
}

// Removes one key and returns its record number. The cursor is left alone: Move searches again
// when the cursor's key is gone from its place.
int32_t KeyFile::Delete(const uint8_t* key) {
    Session s(*this);
    if (root_ == 0) Fail(kKeyNotFound);
    Op op(*this);
    std::vector<Step> path;
    Node leaf = Descend(key, &path);
    const int i = LowerBound(leaf, key);
    if (i >= leaf.n() || Compare(KeyAt(leaf, i), key) != 0) Fail(kKeyNotFound);
    const int32_t rec = leaf.recs[static_cast<size_t>(i)];
    // Kept for Rebalance, which may have to find this key as a separator, and for RebuildWithout.
    deleted_.assign(key, key + keyLen_);
    leaf.keys.erase(leaf.keys.begin() + static_cast<long>(i) * keyLen_,
                    leaf.keys.begin() + static_cast<long>(i + 1) * keyLen_);
    leaf.recs.erase(leaf.recs.begin() + i);
    // The lowest key of a later leaf stands in an inner node too: the key
    // that now starts the leaf replaces it.
    try {
        // An emptied leaf has no new first key; Rebalance deals with its separator while joining
        // it to its neighbour.
        if (i == 0 && leaf.prev != 0 && leaf.n() > 0)
            ReplaceSeparator(path, key, KeyAt(leaf, 0), leaf.recs[0]);
        Rebalance(path, std::move(leaf));
    } catch (const Rebuild&) {
        // The failed attempt may have staged blocks already, so all goes back to the state before
        // it.
        op.Reset();
        RebuildWithout();
    }
    op.Commit();
    return rec;
}

// Makes this key the cursor and returns 1. Block and index serve as a quick hint for the next
// step; the copied key is what the walk relies on.
int KeyFile::Deliver(const Node& leaf, int idx, uint8_t* key, int32_t* rec) {
    cursor_.state = State::kOn;
    cursor_.leaf = leaf.block;
    cursor_.idx = idx;
    cursor_.key.assign(KeyAt(leaf, idx), KeyAt(leaf, idx) + keyLen_);
    cursor_.rec = leaf.recs[static_cast<size_t>(idx)];
    if (key) std::memcpy(key, cursor_.key.data(), static_cast<size_t>(keyLen_));
    if (rec) *rec = cursor_.rec;
    return 1;
}

// Delivers a key of a walk, which must lie beyond the cursor's key in the
// walk's direction: a chain that leads back means a damaged file, and the
// walk must end.
int KeyFile::DeliverAfter(const Node& leaf, int idx, bool forward, const uint8_t* from,
                          uint8_t* key, int32_t* rec) {
    const int c = Compare(KeyAt(leaf, idx), from);
    if (forward ? c <= 0 : c >= 0) Fail(kKeyDamaged);
    return Deliver(leaf, idx, key, rec);
}

// The cursor moves to the key when it is found and stays where it was when not; Contains does the
// same search without moving it.
bool KeyFile::Find(const uint8_t* key, int32_t* rec) {
    Session s(*this);
    if (root_ == 0) return false;
    Node leaf = Descend(key, nullptr);
    const int i = LowerBound(leaf, key);
    if (i >= leaf.n() || Compare(KeyAt(leaf, i), key) != 0) return false;
    hops_ = 0;
    Deliver(leaf, i, nullptr, rec);
    return true;
}

bool KeyFile::Contains(const uint8_t* key, int32_t* rec) {
    Session s(*this);
    if (root_ == 0) return false;
    const Node leaf = Descend(key, nullptr);
    const int i = LowerBound(leaf, key);
    if (i >= leaf.n() || Compare(KeyAt(leaf, i), key) != 0) return false;
    if (rec) *rec = leaf.recs[static_cast<size_t>(i)];
    return true;
}

// Returns 1, or -3 with the cursor past the end when there is no key; Last answers -2 then and
// stands before the start.
int KeyFile::First(uint8_t* key, int32_t* rec) {
    Session s(*this);
    hops_ = 0;
    int32_t block = firstLeaf_;
    while (block != 0) {
        Node leaf = Read(block, true);
        if (leaf.kind != -1) Fail(kKeyDamaged);
        if (leaf.n() > 0) return Deliver(leaf, 0, key, rec);
        if (++hops_ > maxBlock_ + 1) Fail(kKeyDamaged);
        block = leaf.next;
    }
    cursor_.state = State::kAfter;
    return -3;
}

int KeyFile::Last(uint8_t* key, int32_t* rec) {
    Session s(*this);
    hops_ = 0;
    int32_t block = lastLeaf_;
    while (block != 0) {
        Node leaf = Read(block, true);
        if (leaf.kind != -1) Fail(kKeyDamaged);
        if (leaf.n() > 0) return Deliver(leaf, leaf.n() - 1, key, rec);
        if (++hops_ > maxBlock_ + 1) Fail(kKeyDamaged);
        block = leaf.prev;
    }
    cursor_.state = State::kBefore;
    return -2;
}

// From the first key above (after) or below (!after) `key`. Without
// `trustFirst` even the key the search finds must lie beyond `key`.
int KeyFile::SeekAfter(const std::vector<uint8_t>& key, bool after, bool trustFirst, uint8_t* out,
                       int32_t* rec) {
    if (root_ == 0) {
        cursor_.state = after ? State::kAfter : State::kBefore;
        return after ? -3 : -2;
    }
    Node leaf = Descend(key.data(), nullptr);
    // Among 10, 20, 30 and from 20, i becomes 2 going up and 0 going down. It may also fall just
    // outside the leaf, and WalkFrom then goes to the neighbour.
    int i = LowerBound(leaf, key.data());
    if (after) {
        if (i < leaf.n() && Compare(KeyAt(leaf, i), key.data()) == 0) ++i;
    } else {
        --i;
    }
    hops_ = 0;
    return WalkFrom(std::move(leaf), i, after, key.data(), trustFirst, out, rec);
}

// Starts at index i of `leaf` and steps to the next block in the chain when i lies outside. At the
// end of the chain the cursor's state turns to kAfter or kBefore, so a call in the opposite
// direction starts from that end again.
int KeyFile::WalkFrom(Node leaf, int i, bool forward, const uint8_t* from, bool trustFirst,
                      uint8_t* out, int32_t* rec) {
    for (bool first = true;; first = false) {
        if (i >= 0 && i < leaf.n()) {
            if (first && trustFirst) return Deliver(leaf, i, out, rec);
            return DeliverAfter(leaf, i, forward, from, out, rec);
        }
        const int32_t block = forward ? leaf.next : leaf.prev;
        if (block == 0) {
            cursor_.state = forward ? State::kAfter : State::kBefore;
            return forward ? -3 : -2;
        }
        if (++hops_ > maxBlock_ + 1) Fail(kKeyDamaged);
        leaf = Read(block, true);
        if (leaf.kind != -1) Fail(kKeyDamaged);
        i = forward ? 0 : leaf.n() - 1;
    }
}

int KeyFile::Next(uint8_t* key, int32_t* rec) {
    if (cursor_.state == State::kBefore) return First(key, rec);
    return Move(true, key, rec);
}

int KeyFile::Prev(uint8_t* key, int32_t* rec) {
    if (cursor_.state == State::kAfter) return Last(key, rec);
    return Move(false, key, rec);
}

// Tries the remembered leaf and index first and, if the key isn't there any more, searches for it
// from the root. A cursor already past the end in the walk's direction stays there.
int KeyFile::Move(bool forward, uint8_t* key, int32_t* rec) {
    Session s(*this);
    if (cursor_.state == (forward ? State::kAfter : State::kBefore)) return forward ? -3 : -2;
    hops_ = 0;
    // Fast path: the cursor's leaf still holds its key where it was.
    if (cursor_.leaf >= 1 && cursor_.leaf <= maxBlock_) {
        try {
            // In a locked section the leaf decoded for the last step holds
            // until something changes.
            if (!section_ || walkGeneration_ != generation_ || walkLeaf_.block != cursor_.leaf) {
                walkLeaf_ = Read(cursor_.leaf, true);
                // Outside a section the leaf is read again at the next step, as the file may
                // change in between.
                walkGeneration_ = section_ ? generation_ : 0;
            }
            const Node& leaf = walkLeaf_;
            if (leaf.kind == -1 && cursor_.idx < leaf.n() &&
                std::memcmp(KeyAt(leaf, cursor_.idx), cursor_.key.data(),
                            static_cast<size_t>(keyLen_)) == 0) {
                const int i = cursor_.idx + (forward ? 1 : -1);
                if (i >= 0 && i < leaf.n())
                    return DeliverAfter(leaf, i, forward, cursor_.key.data(), key, rec);
                return WalkFrom(leaf, i, forward, cursor_.key.data(), false, key, rec);
            }
        } catch (const IsamError& e) {
            // Since the last step the block may have been freed or reused, which Read can report
            // as damage. The search below then decides; other errors go on to the caller.
            if (e.code != kKeyDamaged) throw;
        }
    }
    // The cursor's key moved: search for the next one, which must still lie
    // beyond it (a damaged tree must not hand back the same key forever).
    const std::vector<uint8_t> from = cursor_.key;
    return SeekAfter(from, forward, false, key, rec);
}

// Answers from the cursor's copy without reading the file, so the key may have been deleted since.
int KeyFile::Current(uint8_t* key, int32_t* rec) {
    if (cursor_.state != State::kOn) Fail(kBadMark);
    if (key) std::memcpy(key, cursor_.key.data(), static_cast<size_t>(keyLen_));
    if (rec) *rec = cursor_.rec;
    return 1;
}

// Finds the first key at or above the prefix filled up with zero bytes. It need not begin with the
// prefix: among "AB1" and "AC2", the prefix "AB" gives "AB1" but "ABZ" gives "AC2". Length 0 gives
// the lowest key; an empty tree is an error here, unlike in First.
int KeyFile::Approx(const uint8_t* prefix, int length, uint8_t* key, int32_t* rec) {
    Session s(*this);
    if (length < 0 || length > keyLen_) Fail(kBadKey);
    if (root_ == 0) Fail(kKeyFileEmpty);
    std::vector<uint8_t> padded(static_cast<size_t>(keyLen_), 0);
    if (length > 0) std::memcpy(padded.data(), prefix, static_cast<size_t>(length));
    hops_ = 0;
    Node leaf = Descend(padded.data(), nullptr);
    const int i = LowerBound(leaf, padded.data());
    if (i < leaf.n()) return Deliver(leaf, i, key, rec);
    // Every key of this leaf is below: the next leaf's first, if any.
    return SeekAfter(padded, true, true, key, rec);
}

void KeyFile::PutMark() {
    mark_ = cursor_;
    hasMark_ = true;
}

// A mark on a key is looked up again, since the key may have moved to another block; if it is
// gone, the call fails and the cursor stays. A mark before or after the keys just restores that
// state and leaves `key` and `rec` unset.
int KeyFile::GetMark(uint8_t* key, int32_t* rec) {
    if (!hasMark_) Fail(kNoMark);
    if (mark_.state != State::kOn) {
        cursor_ = mark_;
        return 1;
    }
    int32_t found = 0;
    if (!Find(mark_.key.data(), &found)) Fail(kBadMark);
    if (key) std::memcpy(key, cursor_.key.data(), static_cast<size_t>(keyLen_));
    if (rec) *rec = found;
    return 1;
}

// Starts a section in which blocks are cached. Others may have changed the file before the lock
// was held, so the cache is emptied and the header read after it.
void KeyFile::Lock() {
    if (!file_.IsOpen()) file_.Open(path_);
    file_.Lock();
    ForgetCache();
    ++generation_;
    try {
        ReadHeader();
    } catch (...) {
        file_.Unlock();
        throw;
    }
    section_ = true;
}

void KeyFile::Unlock() {
    // The cache goes before the lock does, because others may change the file from then on.
    section_ = false;
    ForgetCache();
    ++generation_;
    file_.Unlock();
    if (!keepOpen_) file_.Close();
}

void KeyFile::Flush() {
    Session s(*this);
    WriteHeader();
}

}  // namespace isamkit
