// Lists the registered classes as a tree and creates one instance of each
// concrete class through its type record.
#include "engine/core/KxAllocator.h"
#include "engine/core/KxDTI.h"

#include <cstdio>

namespace {

int gCreated = 0;
int gAbstract = 0;

void walk(KxDTI* r, int depth) {
    for (KxDTI* c = r->getChild(); c; c = c->getNext()) {
        KxObject* o = c->isAbstract() ? nullptr : c->newInstance();
        std::printf("%*s%s  id=%08X size=%u cat=%u%s%s\n", depth * 2, "", c->getName(), c->getClassId(),
                    c->getSize(), c->getCategory(), c->isAbstract() ? " abstract" : "",
                    o ? (o->getDTI() == c ? " created" : " created(wrong record)") : "");
        if (o) {
            ++gCreated;
            delete o;
        }
        if (c->isAbstract()) ++gAbstract;
        walk(c, depth + 1);
    }
}

} // namespace

int main() {
    KxDTI::sortAll();
    walk(KxDTI::root(), 0);
    std::printf("%d classes created, %d abstract; default allocator in use: %u bytes\n", gCreated, gAbstract,
                kxGetDefaultAllocator()->getUsedSize());
    return 0;
}
