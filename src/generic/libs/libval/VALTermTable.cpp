#include "libval/VALTermTable.h"

#include "libstd/threads.h"
#include "libval/VALRef.h"
#include "libval/VALStoredClass.h"
#include "libval/VALString.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <iostream>
#include <string_view>

namespace libval {

namespace {

bool initialized = false;

void collect_at_exit(void *) { collect(); }

uint64_t mix(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

// Mixes the addresses of a container's children, in order, into a key.
class KeyMixer : public VALCollector {
public:
    explicit KeyMixer(uint64_t seed) : key(seed) {}
    void visit(VALAllocator **slot) override { key = mix(key ^ reinterpret_cast<uintptr_t>(*slot)); }

    uint64_t key;
};

// One step of a conversion to terms: a slot to convert, or a slot whose
// children have been converted and that is now to be interned.
struct ConversionStep {
    VALAllocator **slot;
    bool children_done;
};

// Schedules every slot it visits for conversion.
class ConversionScheduler : public VALCollector {
public:
    explicit ConversionScheduler(std::vector<ConversionStep> &steps) : _steps(steps) {}
    void visit(VALAllocator **slot) override { _steps.push_back({slot, false}); }

private:
    std::vector<ConversionStep> &_steps;
};

}  // namespace

void initialize()
{
    if (initialized) return;
    libstd::initialize();
    libstd::add_finalizer(collect_at_exit, nullptr);
    initialized = true;
}

// ---------------------------------------------------------------------------
// Terms

void to_term(VALAllocator **slot)
{
    // Children are converted before their parent, first to last, as a
    // recursion would; the steps still to take are a stack, the next on top.
    std::vector<ConversionStep> steps;

    // Enters a value whose children are terms into the table.
    const auto intern = [](VALAllocator **s) {
        VALAllocator *term = *s;
        term->_is_term = true;
        VALAllocator *new_allocator2 = VALTermTable::instance().intern(term);
        if (new_allocator2 == term) {
            term->_is_term_stored = true;
            return;
        }
        STD_ASSERT(new_allocator2->_is_term);
        STD_ASSERT(new_allocator2->_is_term_stored);
        *s = new_allocator2;
    };
    // Starts on a slot: a plain value is replaced by a copy, whose children
    // are scheduled before the copy itself is interned.
    const auto start = [&](VALAllocator **s) {
        VALAllocator *value = *s;
        if (value == nullptr || value->_is_term_stored) return;
        if (value->_is_term) {
            intern(s);
            return;
        }
        *s = value->copy();
        const size_t first = steps.size();
        ConversionScheduler scheduler(steps);
        (*s)->visit_children(scheduler);
        if (steps.size() == first) {
            intern(s);
            return;
        }
        std::reverse(steps.begin() + static_cast<std::ptrdiff_t>(first), steps.end());
        steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(first), ConversionStep{s, true});
    };

    start(slot);
    while (!steps.empty()) {
        const ConversionStep step = steps.back();
        steps.pop_back();
        if (step.children_done)
            intern(step.slot);
        else
            start(step.slot);
    }
}

void VALConversionToTermCollector::visit(VALAllocator **slot) { to_term(slot); }

// ---------------------------------------------------------------------------
// Collection

void VALSaveCollector::visit(VALAllocator **slot)
{
    VALAllocator *child = *slot;
    if (child == nullptr || child->mark != 0) return;
    child->mark = 1;
    _pending.push_back(child);
    // The visits made below come back here; the outermost one does the work.
    if (_draining) return;
    _draining = true;
    while (!_pending.empty()) {
        VALAllocator *next = _pending.back();
        _pending.pop_back();
        next->visit_children(*this);
    }
    _draining = false;
}

void collect()
{
    VALAllocator *detached = VALAllocator::_allocation_list;
    VALAllocator::_allocation_list = nullptr;
    for (VALAllocator *v = detached; v != nullptr; v = v->next) v->mark = 0;

    VALSaveCollector saver;
    for (auto *link = reference_list().first; link != nullptr; link = link->next) {
        VALAllocator *root = static_cast<VALAllocatorTemplateRefBase<unsigned long> *>(link)->get();
        if (root != nullptr && root->mark == 0) {
            root->mark = 1;
            root->visit_children(saver);
        }
    }

    VALTermTable &table = VALTermTable::instance();
    if (detached == nullptr) {
        table.sweep();
        return;
    }
    for (VALAllocator *v = detached; v != nullptr; v = v->next)
        if (v->mark == 0 && v->_is_term_stored) table.mark_dead(v);
    table.sweep();

    // Survivors go back on the list, which reverses their order.
    while (detached != nullptr) {
        VALAllocator *v = detached;
        detached = v->next;
        if (v->mark != 0) {
            v->next = VALAllocator::_allocation_list;
            VALAllocator::_allocation_list = v;
        } else {
            delete static_cast<VALRepGround *>(v);
        }
    }
}

// ---------------------------------------------------------------------------
// The term table

VALTermTable &VALTermTable::instance()
{
    // Never destroyed: a last collection may run after static destructors
    // have begun.
    static VALTermTable *const table = new VALTermTable;
    return *table;
}

VALTermTable::VALTermTable() : index(min_index_size, Slot{0, nullptr}) { buckets.fill(-1); }

uint64_t VALTermTable::key_of(VALAllocator &term)
{
    const VALStoredClassBase *descriptor = term.stored_class();
    const uint64_t seed = mix(reinterpret_cast<uintptr_t>(descriptor));
    switch (descriptor->kind()) {
    case VALClassKind::string:
        return mix(seed ^ std::hash<std::string_view>()(static_cast<const VALString &>(term).text()));
    case VALClassKind::list:
    case VALClassKind::mapping: {
        // Equal containers have the same children in the same order; the
        // order goes into the key, unlike into hash().
        KeyMixer mixer(seed);
        term.visit_children(mixer);
        return mixer.key;
    }
    default: return mix(seed ^ term.hash());
    }
}

VALAllocator *VALTermTable::intern(VALAllocator *term)
{
    STD_ASSERT(term != 0);
    const uint64_t key = key_of(*term);
    // Room for one more first, so that a term not found goes into the
    // empty slot that ended the search.  At most half full keeps searches
    // short.
    if (2 * (index_used + 1) > index.size()) grow_index();
    const size_t mask = index.size() - 1;
    size_t i = key & mask;
    for (; index[i].term != nullptr; i = (i + 1) & mask)
        if (index[i].key == key && term->term_equal(index[i].term)) return index[i].term;

    term->_term_entry = static_cast<uint32_t>(new_entry(term, key, term->hash()));
    index[i] = Slot{key, term};
    ++index_used;
    return term;
}

int64_t VALTermTable::new_entry(VALAllocator *term, uint64_t key, uint64_t hash)
{
    int64_t e;
    if (!free_entries.empty()) {
        e = free_entries.back();
        free_entries.pop_back();
    } else {
        STD_ASSERT(tuples.size() < UINT32_MAX);
        e = static_cast<int64_t>(tuples.size());
        tuples.emplace_back();
    }
    const auto bucket = static_cast<uint32_t>(hash % bucket_count);
    tuples[e] = Entry{term, buckets[bucket], bucket, false, key};
    buckets[bucket] = e;
    ++_size;
    return e;
}

void VALTermTable::mark_dead(VALAllocator *term)
{
    const uint32_t e = term->_term_entry;
    if (!term->_is_term_stored || e >= tuples.size() || tuples[e].term != term) STD_UNREACHABLE();
    if (tuples[e].dead) return;
    tuples[e].dead = true;
    dead_entries.push_back(e);
}

void VALTermTable::sweep()
{
    // Each chain that holds a dead entry is walked once; its walk removes
    // all of its dead entries, so later ones of the same chain are skipped.
    if (dead_entries.empty()) return;
    for (const int64_t e : dead_entries)
        if (tuples[e].dead) sweep_chain(tuples[e].bucket);
    dead_entries.clear();
    // Reused from the lowest index up, so that new terms fill the entries
    // in order rather than all over the array.
    std::sort(free_entries.begin(), free_entries.end(), std::greater<>());

    // An index left mostly empty by a large collection would make every
    // later search wander through memory the live terms no longer need:
    // below an eighth full it shrinks to a quarter full.
    if (index.size() > min_index_size && 8 * index_used < index.size())
        resize_index(std::max(min_index_size, std::bit_ceil(4 * index_used)));
}

void VALTermTable::sweep_chain(uint32_t bucket)
{
    int64_t *link = &buckets[bucket];
    while (*link >= 0) {
        const int64_t e = *link;
        Entry &entry = tuples[e];
        if (!entry.dead) {
            link = &entry.next;
            continue;
        }
        *link = entry.next;
        index_remove(entry.key, entry.term);
        entry.term = nullptr;
        entry.dead = false;
        STD_ASSERT(_size > 0);
        --_size;
        free_entries.push_back(e);
    }
}

void VALTermTable::index_remove(uint64_t key, const VALAllocator *term)
{
    const size_t mask = index.size() - 1;
    size_t hole = key & mask;
    while (index[hole].term != term) {
        if (index[hole].term == nullptr) STD_UNREACHABLE();
        hole = (hole + 1) & mask;
    }
    // Moves later members of the run back into the hole when that keeps
    // them reachable from their home slot, so that no tombstones are needed.
    for (size_t j = (hole + 1) & mask; index[j].term != nullptr; j = (j + 1) & mask) {
        const size_t home = index[j].key & mask;
        if (((j - home) & mask) >= ((j - hole) & mask)) {
            index[hole] = index[j];
            hole = j;
        }
    }
    index[hole] = Slot{0, nullptr};
    --index_used;
}

void VALTermTable::grow_index() { resize_index(2 * index.size()); }

void VALTermTable::resize_index(size_t size)
{
    std::vector<Slot> old(size, Slot{0, nullptr});
    old.swap(index);
    const size_t mask = index.size() - 1;
    for (const Slot &slot : old) {
        if (slot.term == nullptr) continue;
        size_t i = slot.key & mask;
        while (index[i].term != nullptr) i = (i + 1) & mask;
        index[i] = slot;
    }
}

void VALTermTable::dump() const { dump(std::cerr); }

void VALTermTable::dump(std::ostream &out) const
{
    out << "debug: TERM TABLE (" << _size << " terms):\n";
    for (const int64_t head : buckets)
        for (int64_t e = head; e >= 0; e = tuples[e].next)
            if (tuples[e].term != nullptr) out << "debug: term: " << tuples[e].term->to_string() << '\n';
}

}  // namespace libval
