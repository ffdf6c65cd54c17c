// Reclaim.cpp - releasing objects whose count reached zero, without
// recursion, and breaking the cycles of a graph that is done with
// (rt::reclaim).
#include "runtime/Reclaim.h"

#include <functional>
#include <unordered_set>
#include <vector>

namespace rt {

// Reference counting ----------------------------------------------------------

namespace {
// Objects whose count reached zero wait here, so that freeing a container
// frees its children in this loop rather than by recursion.
struct ReleaseQueue {
    std::vector<HeapObj*> pending;
    bool draining = false;
};
ReleaseQueue& releaseQueue() {
    static ReleaseQueue* q = new ReleaseQueue;  // never destroyed: values may die during exit
    return *q;
}
}  // namespace

void freeUnreferenced(HeapObj* p) noexcept {
    ReleaseQueue& q = releaseQueue();
    q.pending.push_back(p);
    if (q.draining) return;
    q.draining = true;
    while (!q.pending.empty()) {
        HeapObj* next = q.pending.back();
        q.pending.pop_back();
        delete next;
    }
    q.draining = false;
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
void moveAll(std::vector<Value>& items, std::vector<Value>& out) {
    for (Value& v : items) moveHeld(v, out);
    items.clear();
}

}  // namespace detail

// Reclamation -----------------------------------------------------------------

using namespace detail;

// Objects seen are marked in place: a graph of millions of decoded values
// costs one pointer each here, not a hash set's node. Strings, bytes and
// dates stay off the list: they are freed when their holders' links are cut.
std::vector<HeapObj*> reachableFrom(std::span<const Value> roots, const std::unordered_set<const HeapObj*>& outside) {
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
    for (const Value& r : roots) visit(r);
    for (size_t i = 0; i < graph.size(); ++i) graph[i]->forEachRef(visit);  // grows as it goes
    return graph;
}

void cutLinks(std::span<HeapObj* const> graph) {
    for (HeapObj* p : graph) {
        retain(p);
        p->marked = true;  // links to members are dropped at once (moveHeld)
    }
    std::vector<Value> cut;
    for (HeapObj* p : graph) p->dropRefs(cut);
    cut.clear();
    for (HeapObj* p : graph) p->marked = false;
    for (HeapObj* p : graph) release(p);
}

void reclaim(Value root) { cutLinks(reachableFrom(std::span<const Value>(&root, 1), {})); }

}  // namespace rt
