/*
 * Keeps the current AI system with its services and registered tasks, and drives both on each
 * update. The constructor makes the system current and creates its services; update calls the
 * services first and then runs the tasks' jobs, through sMain's job queue when there is one and
 * directly when not. Services are owned and deleted with the system, while tasks are only linked
 * into a list. That list is changed under the system's lock, because tasks can remove themselves
 * from job threads.
 */
#include "engine/world/ai/sAI.h"

#include "engine/app/sMain.h"
#include "engine/core/KxPropertyList.h"

#include <atomic>
#include <cstring>

KX_IMPLEMENT_CLASS(cAIService, cAIObject)
KX_IMPLEMENT_CLASS(sAI, cSystem)

namespace {
constinit std::atomic<sAI*> gCurrent{nullptr};

uint32_t serviceCount(void* o) {
    uint32_t n = 0;
    for (cAIService* s = static_cast<sAI*>(o)->getFirstService(); s; s = s->mpNext) ++n;
    return n;
}
KxObject* serviceAt(void* o, uint32_t i) {
    cAIService* s = static_cast<sAI*>(o)->getFirstService();
    while (s && i--) s = s->mpNext;
    return s;
}
void runTaskJob(void* task) { static_cast<cAITask*>(task)->runJob(); }
} // namespace

sAI* sAI::current() { return gCurrent.load(); }
sAI* IAI() { return sAI::current(); }

void cAIService::createPropertyList(KxPropertyList* list) {
    cAIObject::createPropertyList(list);
    list->addField(this, PT_STRING, "mName", &mName);
}

sAI::sAI() {
    gCurrent.store(this);
    // The task's counter and its exact rate: no registry here.
    mProcessorClock = cAITask::getClockRate();
    createService("cAISvDynamicEnum", "DynamicEnum");
    createService("cAISvUserProcess", "UserProcess");
}

sAI::~sAI() {
    // A task deleted later must find no system and no neighbours.
    {
        cSystemLock guard(this);
        for (cAITask* t = mpFirstTask; t;) {
            cAITask* next = t->mpNextTask;
            t->mpPrevTask = t->mpNextTask = nullptr;
            t->mRegistered = 0;
            t = next;
        }
        mpFirstTask = mpLastTask = nullptr;
    }
    for (cAIService* s = mpFirstService; s;) {
        cAIService* next = s->mpNext;
        delete s;
        s = next;
    }
    mpFirstService = mpLastService = nullptr;
    sAI* self = this;
    // Clears the pointer only if it still names this system, so destroying an old one after a new
    // one was created leaves the new one current.
    gCurrent.compare_exchange_strong(self, nullptr);
}

void sAI::createPropertyList(KxPropertyList* list) {
    cSystem::createPropertyList(list);
    list->addMarker(PT_GROUP, "Service", 6);
    KxPropertyList::withPointee(
        list->addAccessor(this, PT_CLASSREF, "ServiceList", &serviceAt, nullptr, PF_ARRAY, &serviceCount, nullptr),
        &cAIService::DTI);
    list->addMarker(PT_GROUPEND, "Service");
    list->addMarker(PT_GROUP, "System Performance", 6);
    list->addField(this, PT_F32, "PerformanceIndicator", &mPerformanceIndicator);
    list->addMarker(PT_GROUPEND, "System Performance");
}

void sAI::reset() {
    for (cAIService* s = mpFirstService; s; s = s->mpNext) s->reset();
    mResetCounter = 0;
}

void sAI::notify(uintptr_t a, uintptr_t b) {
    for (cAIService* s = mpFirstService; s; s = s->mpNext) s->notify(a, b);
}

void sAI::update() {
    sMain* main = IMain();
    const bool paused = main && main->isPausedNow();
    for (cAIService* s = mpFirstService; s; s = s->mpNext) {
        // FLAG_SKIP holds a service back at any time, FLAG_SKIP_PAUSED only during a pause. The
        // task jobs below run during a pause too.
        if ((s->mFlags & cAIService::FLAG_SKIP) || ((s->mFlags & cAIService::FLAG_SKIP_PAUSED) && paused)) continue;
        s->update();
    }
    // The list is walked before the jobs start: only removals happen while they run.
    if (!main) {
        for (cAITask* t = mpFirstTask; t;) {
            // runJob may unregister the task, which clears its links, so the next one is read
            // first.
            cAITask* next = t->mpNextTask;
            t->runJob();
            t = next;
        }
        return;
    }
    for (cAITask* t = mpFirstTask; t; t = t->mpNextTask) main->addJob(t, &runTaskJob);
    main->runJobs(sMain::JOB_PLAIN);
}

bool sAI::addTask(cAITask* task) {
    if (!task || task->mRegistered) return false;
    // The prims must exist before the task is in the list, or its first slice would find no
    // current prim and do nothing.
    task->prepare();
    cSystemLock guard(this);
    task->mpPrevTask = mpLastTask;
    task->mpNextTask = nullptr;
    if (mpLastTask) mpLastTask->mpNextTask = task;
    else mpFirstTask = task;
    mpLastTask = task;
    task->mRegistered = 1;
    return true;
}

void sAI::removeTask(cAITask* task) {
    if (!task) return;
    // Tasks leave from job threads: always under the lock.
    lock();
    // A finished task is removed by runJob and again by its destructor; this flag turns the second
    // call into nothing.
    if (task->mRegistered) {
        if (task->mpPrevTask) task->mpPrevTask->mpNextTask = task->mpNextTask;
        else mpFirstTask = task->mpNextTask;
        if (task->mpNextTask) task->mpNextTask->mpPrevTask = task->mpPrevTask;
        else mpLastTask = task->mpPrevTask;
        task->mpPrevTask = task->mpNextTask = nullptr;
        task->mRegistered = 0;
    }
    unlock();
}

uint32_t sAI::getTaskCount() const {
    uint32_t n = 0;
    for (cAITask* t = mpFirstTask; t; t = t->mpNextTask) ++n;
    return n;
}

// Null for type or name matches anything, and a service of a derived class matches its base type.
// The first match in order of adding wins.
cAIService* sAI::findService(const KxDTI* type, const char* name) const {
    for (cAIService* s = mpFirstService; s; s = s->mpNext) {
        if (type && !s->isKindOf(type)) continue;
        if (name && std::strcmp(s->mName.c_str(), name) != 0) continue;
        return s;
    }
    return nullptr;
}

// Takes over the service only when no match exists; a refused one stays with the caller. Without a
// name, any service of that class blocks it, while under different names one class can appear more
// than once.
void sAI::addService(cAIService* service, const char* name) {
    if (!service || findService(service->getDTI(), name)) return;
    service->mName = KxString(name ? name : service->getDTI()->getName());
    service->mpPrev = mpLastService;
    service->mpNext = nullptr;
    if (mpLastService) mpLastService->mpNext = service;
    else mpFirstService = service;
    mpLastService = service;
}

void sAI::createService(const char* className, const char* name) {
    KxDTI* type = KxDTI::findByName(className, &KxObject::DTI);
    // Only a concrete service is ever created.
    if (!type || type->isAbstract() || !type->isKindOf(&cAIService::DTI)) return;
    auto* s = kxCast<cAIService>(type->newInstance());
    if (!s) return;
    // addService returns nothing, so an unchanged count is how a refusal shows, and the refused
    // service is then deleted here.
    const size_t before = serviceCount(this);
    addService(s, name);
    if (serviceCount(this) == before) delete s;
}
