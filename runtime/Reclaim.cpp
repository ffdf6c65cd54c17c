// Reclaim.cpp - releasing objects whose count reached zero, without
// recursion, and breaking the cycles of a graph that is done with
// (rt::reclaim).
#include "runtime/Reclaim.h"

#include <cstring>
#include <functional>
#include <unordered_set>
#include <vector>

namespace rt {

// Reference counting ----------------------------------------------------------

namespace {

// Objects whose count reached zero wait in a list, so that freeing a
// container frees its children in this loop rather than by recursion. The
// list runs through the waiting objects' own header words (HeapObj), so
// that releasing never allocates: it runs in destructors and on the way out
// of a failure, out of memory too.
static_assert(sizeof(HeapObj*) <= sizeof(uint32_t) + sizeof(Kind) + 3 * sizeof(bool) &&
              sizeof(HeapObj) == sizeof(void*) + sizeof(uint32_t) + sizeof(Kind) + 3 * sizeof(bool));

HeapObj* nextWaiting(const HeapObj* p) noexcept {
    HeapObj* next;
    std::memcpy(&next, static_cast<const void*>(&p->refs), sizeof next);
    return next;
}

void setNextWaiting(HeapObj* p, HeapObj* next) noexcept {
    std::memcpy(static_cast<void*>(&p->refs), &next, sizeof next);
}

struct ReleaseList {
    HeapObj* first = nullptr;
    bool draining = false;
};
ReleaseList releaseList;  // trivially destructible: values may die during exit

// The first lines of an object: its header and, for a record made with room,
// its fields.
void prefetchObject(const HeapObj* p) {
    const char* bytes = reinterpret_cast<const char*>(p);
    for (int line = 0; line < 8; ++line) __builtin_prefetch(bytes + 64 * line, 1);
}
}  // namespace

void freeUnreferenced(HeapObj* p) noexcept {
    setNextWaiting(p, releaseList.first);
    releaseList.first = p;
    // Its fields are fetched while the objects listed before it are freed:
    // a large graph freed from cold memory would otherwise wait for each
    // object in turn.
    prefetchObject(p);
    if (releaseList.draining) return;
    releaseList.draining = true;
    while (HeapObj* next = releaseList.first) {
        releaseList.first = nextWaiting(next);
        if (releaseList.first) prefetchObject(releaseList.first);  // and the one after it, while this is freed
        delete next;
    }
    releaseList.draining = false;
}

// Walking a graph -------------------------------------------------------------

namespace detail {

void visitAll(std::span<const Value> items, const std::function<void(const Value&)>& f) {
    for (const Value& v : items) f(v);
}
bool holdsValues(Kind k) { return k != Kind::String && k != Kind::Bytes && k != Kind::Date; }
void moveHeld(Value& v, std::vector<Value>& out) {
    if (!v.isHeap()) return;
    const HeapObj* p = v.heap();
    if (p->marked || !holdsValues(p->kind))
        v = Value();
    else
        out.push_back(std::move(v));
}

}  // namespace detail

// Reclamation -----------------------------------------------------------------

using namespace detail;

// Objects seen are marked in place: a graph of millions of decoded values
// costs one pointer each here, not a hash set's node. Strings, bytes and
// dates stay off the list: they are freed when their holders' links are cut.
namespace {
template <class Roots>
std::vector<HeapObj*> reachable(const Roots& roots, const std::unordered_set<const HeapObj*>& outside) {
    std::vector<HeapObj*> graph;
    const std::function<void(const Value&)> visit = [&](const Value& v) {
        HeapObj* p = v.heap();
        if (!p || p->marked || p->pinned || !holdsValues(p->kind) || outside.count(p)) return;
        p->marked = true;
        graph.push_back(p);
    };
    struct Unmark {
        std::vector<HeapObj*>& graph;
        ~Unmark() {
            for (HeapObj* p : graph) p->marked = false;
        }
    } unmark{graph};
    roots(visit);
    for (size_t i = 0; i < graph.size(); ++i) graph[i]->forEachRef(visit);  // grows as it goes
    return graph;
}
}  // namespace

std::vector<HeapObj*> reachableFrom(std::span<const Value> roots, const std::unordered_set<const HeapObj*>& outside) {
    return reachable(
        [&](const std::function<void(const Value&)>& visit) {
            for (const Value& r : roots) visit(r);
        },
        outside);
}

std::vector<HeapObj*> reachableFrom(std::span<HeapObj* const> roots,
                                    const std::unordered_set<const HeapObj*>& outside) {
    return reachable(
        [&](const std::function<void(const Value&)>& visit) {
            for (HeapObj* p : roots)
                if (p) visit(Value(p));
        },
        outside);
}

void cutLinks(std::span<HeapObj* const> graph) {
    for (HeapObj* p : graph) {
        retain(p);
        p->marked = true;  // links to members are dropped at once (moveHeld)
    }
    // However the cutting ends (out of memory for `cut`, say), the marks go
    // and the graph is let go, cut as far as it got.
    struct LetGo {
        std::span<HeapObj* const> graph;
        ~LetGo() {
            for (HeapObj* p : graph) p->marked = false;
            for (HeapObj* p : graph) release(p);
        }
    } letGo{graph};
    std::vector<Value> cut;
    for (HeapObj* p : graph) p->dropRefs(cut);
}

void reclaim(Value root) { cutLinks(reachableFrom(std::span<const Value>(&root, 1), {})); }

}  // namespace rt
