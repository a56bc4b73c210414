// sim_objects.cpp - host object model: child-object lookups of the SMIL and PopDPDMD
// interfaces over one simulated model.
#include "sim_internal.hpp"
#include "zt_objects.h"
#include "ztsim/objects.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ztsim
{
namespace
{

// Simulates child-object lookups for two interfaces that read one shared table of children but
// keep separate call counts, failure switches and sets of outstanding lists. A lookup copies the
// matching identifiers into a malloc block and remembers its address in the family's live set. The
// matching free call releases a block only if that set holds it. Tests fill the table and read the
// counters through the ztsim_objects functions. Each entry point takes the model's one mutex,
// directly or through a helper.
struct Family {
    bool fail = false;
    unsigned long listCalls = 0;
    unsigned long freeCalls = 0;
    bool queried = false;
    uint32_t lastParent = 0;
    uint16_t lastType = 0;
    std::set<void *> live;
};

struct ObjectModel {
    std::mutex mu;
    // Keyed by parent identifier and object type. A key with an empty vector is different from a
    // missing key: the first yields a list with count 0, the second yields NULL.
    std::map<std::pair<uint32_t, uint16_t>, std::vector<uint32_t>> children;
    Family smil;
    Family pop;
    // Kept once for the model, not per family, because a pointer that misses the live set cannot
    // be attributed to its real origin here.
    unsigned long badFrees = 0;
};

ObjectModel &model()
{
    static ObjectModel m;
    return m;
}

// Does not lock, since the callers already hold m.mu and std::mutex must not be locked twice by
// one thread. They must go on holding it while they use the returned pointer. NULL or an unknown
// name gives nullptr.
Family *family_named(ObjectModel &m, const char *name)
{
    if (!name)
        return nullptr;
    if (std::strcmp(name, ZTSIM_OBJ_SMIL) == 0)
        return &m.smil;
    if (std::strcmp(name, ZTSIM_OBJ_POPDPDMD) == 0)
        return &m.pop;
    return nullptr;
}

// The list block: u32 count, then the identifiers, all written with memcpy.
void *make_list(const std::vector<uint32_t> &ids)
{
    // The offset of the identifier one past the last is also the total size of the block.
    size_t bytes = ZT_OBJLIST_ID_OFFSET(ids.size());
    auto *block = static_cast<unsigned char *>(std::malloc(bytes));
    if (!block)
        return nullptr;
    uint32_t count = static_cast<uint32_t>(ids.size());
    std::memcpy(block + ZT_OBJLIST_COUNT_OFFSET, &count, sizeof count);
    for (size_t i = 0; i < ids.size(); ++i)
        std::memcpy(block + ZT_OBJLIST_ID_OFFSET(i), &ids[i], sizeof ids[i]);
    return block;
}

// The member pointer selects the family, so both interfaces share this code. NULL can mean a
// forced failure, a NULL parent, an unknown parent and type, or a failed allocation.
void *list_children(Family ObjectModel::*which, const uint32_t *pParentOID, uint16_t objType)
{
    ObjectModel &m = model();
    std::lock_guard<std::mutex> lock(m.mu);
    Family &f = m.*which;
    // The query is recorded before any check, so failed lookups count too. A NULL parent is
    // recorded as 0.
    ++f.listCalls;
    f.queried = true;
    f.lastParent = pParentOID ? *pParentOID : 0;
    f.lastType = objType;
    if (f.fail || !pParentOID)
        return nullptr;
    // Uses find because operator[] would insert an empty vector and turn later lookups of an
    // unknown key into empty lists.
    auto it = m.children.find({*pParentOID, objType});
    if (it == m.children.end())
        return nullptr;
    void *list = make_list(it->second);
    if (list)
        f.live.insert(list);
    return list;
}

void free_list(Family ObjectModel::*which, void *pList)
{
    ObjectModel &m = model();
    std::lock_guard<std::mutex> lock(m.mu);
    Family &f = m.*which;
    // Counts calls, not released blocks, so NULL and rejected pointers are included.
    ++f.freeCalls;
    if (!pList)
        return;
    // Only blocks this interface handed out are released; anything else is counted so that a
    // test can see a list given back to the wrong interface.
    if (f.live.erase(pList) == 0) {
        // The block is deliberately not freed: it may belong to the other family or have been
        // released already. A list passed to the wrong interface stays live in its own family and
        // can still be freed there.
        ++m.badFrees;
        return;
    }
    std::free(pList);
}

void reset_objects()
{
    ObjectModel &m = model();
    std::lock_guard<std::mutex> lock(m.mu);
    m.children.clear();
    // Lists still held by a caller stay valid and can still be released after the reset.
    auto smilLive = std::move(m.smil.live);
    auto popLive = std::move(m.pop.live);
    // Assigning a fresh Family clears the counters and the failure switch but would also drop the
    // live set. That is why the sets are moved out first and put back afterwards.
    m.smil = Family{};
    m.pop = Family{};
    m.smil.live = std::move(smilLive);
    m.pop.live = std::move(popLive);
    m.badFrees = 0;
}

const ResetHook kResetObjects(&reset_objects);

} // namespace
} // namespace ztsim

extern "C" {

void *SMILListChildOIDByType(const uint32_t *pParentOID, uint16_t objType)
{
    return ztsim::list_children(&ztsim::ObjectModel::smil, pParentOID, objType);
}

void SMILFreeGeneric(void *pList)
{
    ztsim::free_list(&ztsim::ObjectModel::smil, pList);
}

void *PopDPDMDListChildOIDByType(const uint32_t *pParentOID, uint16_t objType)
{
    return ztsim::list_children(&ztsim::ObjectModel::pop, pParentOID, objType);
}

void PopDPDMDFreeGeneric(void *pList)
{
    ztsim::free_list(&ztsim::ObjectModel::pop, pList);
}

// Replaces any earlier list for the key. Lists already handed out are copies and do not change.
// NULL ids registers an empty list whatever count says.
void ztsim_objects_set_children(uint32_t parent, uint16_t objType, const uint32_t *ids,
                                uint32_t count)
{
    ztsim::ObjectModel &m = ztsim::model();
    std::lock_guard<std::mutex> lock(m.mu);
    std::vector<uint32_t> v;
    if (ids)
        v.assign(ids, ids + count);
    m.children[{parent, objType}] = std::move(v);
}

void ztsim_objects_remove_children(uint32_t parent, uint16_t objType)
{
    ztsim::ObjectModel &m = ztsim::model();
    std::lock_guard<std::mutex> lock(m.mu);
    m.children.erase({parent, objType});
}

// Affects lookups only; lists handed out earlier can still be freed while the switch is on. An
// unknown family name changes nothing.
void ztsim_objects_fail(const char *family, int on)
{
    ztsim::ObjectModel &m = ztsim::model();
    std::lock_guard<std::mutex> lock(m.mu);
    if (ztsim::Family *f = ztsim::family_named(m, family))
        f->fail = on != 0;
}

unsigned long ztsim_objects_list_calls(const char *family)
{
    ztsim::ObjectModel &m = ztsim::model();
    std::lock_guard<std::mutex> lock(m.mu);
    ztsim::Family *f = ztsim::family_named(m, family);
    return f ? f->listCalls : 0;
}

unsigned long ztsim_objects_free_calls(const char *family)
{
    ztsim::ObjectModel &m = ztsim::model();
    std::lock_guard<std::mutex> lock(m.mu);
    ztsim::Family *f = ztsim::family_named(m, family);
    return f ? f->freeCalls : 0;
}

// Counts lists not yet given back, including those that were handed out before a reset.
unsigned long ztsim_objects_live(const char *family)
{
    ztsim::ObjectModel &m = ztsim::model();
    std::lock_guard<std::mutex> lock(m.mu);
    ztsim::Family *f = ztsim::family_named(m, family);
    return f ? f->live.size() : 0;
}

unsigned long ztsim_objects_bad_frees(void)
{
    ztsim::ObjectModel &m = ztsim::model();
    std::lock_guard<std::mutex> lock(m.mu);
    return m.badFrees;
}

// Returns 0 with the outputs untouched until the family has been queried since the last reset.
// This separates no query from a query for parent 0.
int ztsim_objects_last_query(const char *family, uint32_t *parent, uint16_t *objType)
{
    ztsim::ObjectModel &m = ztsim::model();
    std::lock_guard<std::mutex> lock(m.mu);
    ztsim::Family *f = ztsim::family_named(m, family);
    if (!f || !f->queried)
        return 0;
    if (parent)
        *parent = f->lastParent;
    if (objType)
        *objType = f->lastType;
    return 1;
}

} // extern "C"
