// Structural check of a key file, for tests and for the migration program.
#include <cstdio>
#include <cstring>

#include "keyfile_int.h"

namespace isamkit {

// Walks the subtree under block depth first and appends its leaves in key order to leaves, which
// Check later compares with the leaf chain. low returns the first key of the subtree's leftmost
// leaf, so the caller can compare it with its separator. leafDepth, leaves and seen are shared by
// the whole recursion. On failure problem holds the reason and the walk stops at once.
bool KeyFile::CheckNode(int32_t block, int depth, int& leafDepth, std::vector<Node>& leaves,
                        std::vector<uint8_t>& low, std::string& problem, std::vector<char>& seen) {
    char buf[160];
    if (depth > kMaxDepth) {
        problem = "tree deeper than 64 levels";
        return false;
    }
    // The range test must come first, because it guards the index into seen. A block met twice is
    // refused here, so a loop of child pointers can't recurse on.
    if (block < 1 || block > maxBlock_ || seen[static_cast<size_t>(block)]) {
        std::snprintf(buf, sizeof buf, "block %d referenced twice or out of range", block);
        problem = buf;
        return false;
    }
    seen[static_cast<size_t>(block)] = 1;
    Node n = Read(block);
    // Order is strict, so two equal keys in one node fail as well.
    for (int i = 1; i < n.n(); ++i) {
        if (Compare(KeyAt(n, i - 1), KeyAt(n, i)) >= 0) {
            std::snprintf(buf, sizeof buf, "block %d: keys %d and %d out of order", block, i - 1,
                          i);
            problem = buf;
            return false;
        }
    }
    if (n.kind == -1) {
        // The first leaf reached sets the depth that all later leaves must match.
        if (leafDepth < 0) leafDepth = depth;
        if (leafDepth != depth) {
            problem = "leaves at different depths";
            return false;
        }
        // Only a root that is itself a leaf may be empty.
        if (n.n() == 0 && block != root_) {
            std::snprintf(buf, sizeof buf, "leaf %d holds no key", block);
            problem = buf;
            return false;
        }
        if (LeafCount(n) >= maxKeys_) {
            std::snprintf(buf, sizeof buf, "leaf %d is over full", block);
            problem = buf;
            return false;
        }
        // Copied before the node is moved away below. An empty root leaf gives an empty low.
        low.assign(n.keys.begin(), n.keys.begin() + (n.n() ? keyLen_ : 0));
        leaves.push_back(std::move(n));
        return true;
    }
    // An inner node of no key and one child is what splitting a two-key node
    // leaves on the right.
    if (n.n() >= maxKeys_) {
        std::snprintf(buf, sizeof buf, "inner node %d has %d keys", block, n.n());
        problem = buf;
        return false;
    }
    std::vector<uint8_t> childLow;
    for (int c = 0; c <= n.n(); ++c) {
        // Leaves from this index on belong to child c, so the range test below needs no second
        // walk.
        const size_t before = leaves.size();
        if (!CheckNode(n.children[static_cast<size_t>(c)], depth + 1, leafDepth, leaves, childLow,
                       problem, seen))
            return false;
        // Child 0 has no separator in this node, so its lowest key is handed up, to be matched by
        // an ancestor that has one.
        if (c == 0) {
            low = childLow;
        } else if (childLow.size() != static_cast<size_t>(keyLen_) ||
                   std::memcmp(childLow.data(), KeyAt(n, c - 1), static_cast<size_t>(keyLen_)) !=
                       0) {
            std::snprintf(buf, sizeof buf, "block %d: key %d is not the first key of its child",
                          block, c);
            problem = buf;
            return false;
        }
        // Every key of child c lies between key c and key c + 1.
        for (size_t l = before; l < leaves.size(); ++l) {
            // Keys within a leaf are already known to be sorted, so its first and last key are
            // enough. With keys 10 and 20, child 0 must stay below 10, child 1 runs from 10 to
            // below 20, and child 2 starts at 20.
            const Node& leaf = leaves[l];
            if (leaf.n() == 0) continue;
            if (c > 0 && Compare(KeyAt(leaf, 0), KeyAt(n, c - 1)) < 0) {
                problem = "a key below its separator";
                return false;
            }
            if (c < n.n() && Compare(KeyAt(leaf, leaf.n() - 1), KeyAt(n, c)) >= 0) {
                problem = "a key not below the next separator";
                return false;
            }
        }
    }
    return true;
}

// Entries are appended to all without clearing it. After a failure, keys and all may hold only
// part of the file.
bool KeyFile::Check(std::string& problem, int64_t& keys,
                    std::vector<std::pair<std::string, int32_t>>* all) {
    Session s(*this);
    keys = 0;
    // One slot more than maxBlock_, so that a block number is its own index; slot 0 stays unused.
    std::vector<char> seen(static_cast<size_t>(maxBlock_) + 1, 0);
    std::vector<Node> leaves;
    if (root_ != 0) {
        int leafDepth = -1;
        std::vector<uint8_t> low;
        if (!CheckNode(root_, 1, leafDepth, leaves, low, problem, seen)) return false;
        // A successful walk yields at least one leaf, so front and back exist.
        if (leaves.front().block != firstLeaf_ || leaves.back().block != lastLeaf_) {
            problem = "first or last leaf of the header wrong";
            return false;
        }
        for (size_t i = 0; i < leaves.size(); ++i) {
            // Block 0 ends the chain on both sides.
            const int32_t prev = i == 0 ? 0 : leaves[i - 1].block;
            const int32_t next = i + 1 == leaves.size() ? 0 : leaves[i + 1].block;
            if (leaves[i].prev != prev || leaves[i].next != next) {
                problem = "leaf chain broken at block " + std::to_string(leaves[i].block);
                return false;
            }
            keys += leaves[i].n();
            if (all)
                for (int k = 0; k < leaves[i].n(); ++k)
                    all->emplace_back(
                        std::string(reinterpret_cast<const char*>(KeyAt(leaves[i], k)),
                                    static_cast<size_t>(keyLen_)),
                        leaves[i].recs[static_cast<size_t>(k)]);
        }
        // Empty leaves can't reach this loop: one is accepted only as the root, and then it is the
        // sole leaf.
        for (size_t i = 1; i < leaves.size(); ++i)
            if (Compare(KeyAt(leaves[i - 1], leaves[i - 1].n() - 1), KeyAt(leaves[i], 0)) >= 0) {
                problem = "keys out of order across leaves";
                return false;
            }
    } else if (firstLeaf_ != 0 || lastLeaf_ != 0) {
        problem = "empty file with leaves";
        return false;
    }
    // Uses the same seen marks as the tree walk, so a block that is both in the tree and free is
    // caught, and a circular list ends with an error.
    int32_t free = freeList_;
    while (free != 0) {
        if (free < 1 || free > maxBlock_ || seen[static_cast<size_t>(free)]) {
            problem = "free list broken at block " + std::to_string(free);
            return false;
        }
        seen[static_cast<size_t>(free)] = 1;
        // A free block starts with a 16-bit zero, followed by the 32-bit number of the next free
        // block; 0 ends the list.
        uint8_t h[6];
        file_.ReadAt(static_cast<uint64_t>(free) * static_cast<uint64_t>(blockSize_), h, sizeof h,
                     kKeyDamaged);
        if (GetS16(h) != 0) {
            problem = "block " + std::to_string(free) + " in the free list is not free";
            return false;
        }
        free = Get32(h + 2);
    }
    // With the duplicate tests above, this proves that each block from 1 to maxBlock_ is used
    // exactly once.
    for (int32_t b = 1; b <= maxBlock_; ++b)
        if (!seen[static_cast<size_t>(b)]) {
            problem = "block " + std::to_string(b) + " is neither in the tree nor free";
            return false;
        }
    return true;
}

}  // namespace isamkit
