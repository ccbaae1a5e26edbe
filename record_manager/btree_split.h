// The steps of a node split that the insert runs in order: separators for the parent, links of
// the new nodes, their writing, and the separators' place in the parent.
// Requires: the engine context is locked; the parts are work nodes of the context.
#pragma once

#include <cstdint>

#include "node.h"
#include "status.h"

namespace tundril {

struct EngineContext;
struct InsertedEntry;
struct RecordFile;

// Left (the split node, which keeps its number), middle and right (new nodes).
struct SplitParts {
    int16_t count = 2;
    Node* node[3] = {};
    int32_t number[3] = {kNoNode, kNoNode, kNoNode};
    int32_t recordCount[3] = {};
};

// Builds separator 1 from the left part's last key entry (naming the middle node) and, with
// three parts, separator 2 from the middle part's (naming the right node); a length stays 0
// when a part has no key entry. For internal parts the first children handed on are answered,
// and in a counted index their counts stored as the next parts' first-child counts. -53 when a
// part's buffer cannot be locked.
StatusCode makeSeparators(uint8_t* separator1, uint8_t* separator2, Node* left, Node* middle,
                          Node* right, int32_t middleNumber, int32_t rightNumber, int16_t parts,
                          int32_t* length1, int32_t* length2, int32_t* firstChild1,
                          int32_t* firstChild2, uint8_t attributes);
// The next words (and the previous words of leaves) of the parts, in memory.
void linkSplitNodes(const SplitParts& parts, int32_t oldNext);
// Middle, right, then left; then the old right neighbour of a leaf links back to the last part.
StatusCode writeSplitNodes(RecordFile* file, const SplitParts& parts, int32_t oldNext,
                           EngineContext* context);
// The climb after an entry went into the leaf copy in first (the leaf leafNumber): a node that
// fits is stored (the leaf with inserted, when given) and, in a counted index, the counts up the
// descent path with it (leafCount: the leaf's key entries, -1 when they are to be counted);
// one that does not is split, its parent read into first, the separators put into it, and the
// climb goes on. The first split grows the file ahead by preExtendNeed nodes more than the
// height and its parts. *written: a node was stored, so an overflow chain is named.
StatusCode storeSplittingUpward(RecordFile* file, int16_t index, int32_t leafNumber, Node* first,
                                Node* second, Node* third, int32_t preExtendNeed, int32_t leafCount,
                                const InsertedEntry* inserted, bool* written,
                                EngineContext* context);
// Puts the separators into the parent behind the reference to the split node (at slot and
// offset, as findChildSlot found them); in a counted index every reference changed or added
// gets the record count of the part it names.
StatusCode insertSeparators(Node* parent, int16_t slot, int32_t offset, const uint8_t* separator1,
                            int32_t length1, const uint8_t* separator2, int32_t length2,
                            const SplitParts& parts, bool counted);

}  // namespace tundril
