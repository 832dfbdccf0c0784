// The root service of the network on one machine: the context starts,
// watches the media through the mediator and hands out the local unique
// id; sessions, storages and rankings are its children. The storage
// accepts no work on this platform.
#pragma once
#include "engine/network/KxNetBuffer.h"
#include "engine/network/KxNetRequest.h"

#include <cstdint>

class KxNetContext;

// Told by the context; every call is made under the context's lock.
class KxNetContextListener {
public:
    virtual ~KxNetContextListener() = default;
    virtual void onDestroyed() {}
    virtual void onReady(KxNetUniqueIdList* ids) { (void)ids; }
    virtual void onStartAnswer(uint32_t sequence, int32_t value) { (void)sequence, (void)value; }
    virtual void onStartFailed(uint32_t sequence, const KxNetFatal* fatal) { (void)sequence, (void)fatal; }
};

// What a context's child slots hold. A context that goes before its
// children lets them know, so that none reaches back into it afterwards.
class KxNetContextChild {
public:
    KxNetContext* getOwnerContext() const { return mpOwnerContext; }

protected:
    KxNetContextChild() = default;
    ~KxNetContextChild() = default;
    KxNetContext* mpOwnerContext = nullptr;
    friend class KxNetContext;
};

class KxNetContext : public KxNetObject, public KxNetRequestHandler {
public:
    static constexpr int32_t kChildSlots = 4;
    static constexpr int32_t kRequestStart = 0x101;
    static constexpr int32_t kFatalPending = kxNetError(kKxNetModuleContext, kKxNetFailurePending);
    static constexpr int32_t kFatalNoManager = kxNetError(kKxNetModuleContext, kKxNetFailureNoOwner);
    static constexpr int32_t kFatalMediaLost = kxNetError(kKxNetModuleContext, 0x32);

    explicit KxNetContext(int32_t parameter);
    ~KxNetContext() override;

    void start(uint32_t* outSequence, uint32_t value);
    void setListener(KxNetContextListener* listener);
    void clearListener();
    void registerChild(KxNetContextChild* child);
    void unregisterChild(KxNetContextChild* child);
    int32_t getParameter() const { return mParameter; }
    KxNetContextChild* getChild(int32_t i) const { return i >= 0 && i < kChildSlots ? mpChildren[i] : nullptr; }
    KxNetRequestList* getRequestList() { return &mRequestList; }

    virtual void update() = 0;
    virtual void getLocalUniqueId(KxNetUniqueId* out) = 0;
    virtual int32_t getStartValue() = 0;
    virtual bool isAvailable() = 0;
    virtual bool hasHostAddress() = 0;
    virtual bool isMediaActive() = 0;
    virtual int32_t getAddressCount() = 0;
    virtual void getAddress(int32_t number, uint8_t out[4]) = 0;
    virtual int32_t getInterfaceCount() = 0;
    virtual void getPhysicalAddress(int32_t number, uint64_t* out) = 0;
    virtual void selectInterface(int32_t number) = 0;
    virtual int32_t getSelectedInterface() = 0;
    virtual int32_t getReservedWord() = 0;
    virtual KxNetUniqueIdList* getUniqueIdList() = 0;
    virtual int32_t onStartRequest(KxNetRequest* request) = 0;

    bool canStart(KxNetRequest*) override { return true; }
    int32_t onPost(KxNetRequest* request) override;
    int32_t process(KxNetRequest* request) override;
    void onFinish(KxNetRequest*) override {}

protected:
    // The first steps of every update: the manager's failure (or its
    // absence) becomes the context's, then the requests run.
    void updateBase();
    // The destructor's wait for the requests still queued.
    void shutdown();

    KxNetRequestList mRequestList;
    bool mIsClosing = false;
    KxNetContextChild* mpChildren[kChildSlots] = {};
    KxNetContextListener* mpListener = nullptr;
    int32_t mParameter;
};

class KxNetWinsockContext : public KxNetContext {
public:
    explicit KxNetWinsockContext(int32_t parameter);
    ~KxNetWinsockContext() override;

    void createPropertyList(KxPropertyList* list) override;

    void update() override;
    void getLocalUniqueId(KxNetUniqueId* out) override;
    int32_t getStartValue() override;
    bool isAvailable() override { return true; }
    bool hasHostAddress() override;
    bool isMediaActive() override;
    int32_t getAddressCount() override;
    void getAddress(int32_t number, uint8_t out[4]) override;
    int32_t getInterfaceCount() override;
    void getPhysicalAddress(int32_t number, uint64_t* out) override;
    void selectInterface(int32_t number) override;
    int32_t getSelectedInterface() override;
    int32_t getReservedWord() override { return int32_t(mReservedWord); }
    KxNetUniqueIdList* getUniqueIdList() override { return &mIdList; }
    int32_t onStartRequest(KxNetRequest* request) override;

    bool isStartSucceed() const { return mIsStartSucceed; }

private:
    KxNetUniqueIdList mIdList;
    bool mIsStartSucceed = false;
    KxNetUniqueId mUniqueId;
    uint32_t mReservedWord = 0;
    int32_t mStartValue = 1;
};

class KxNetStorage : public KxNetObject, public KxNetContextChild {
public:
    static constexpr int32_t kNotSupported = kxNetError(kKxNetModuleStorage, 0x03);
    struct Result {
        int32_t mProgress;
        int32_t mValue;
    };

    // The name is not used on this platform.
    KxNetStorage(KxNetContext* owner, int32_t type, int32_t access, const char* name);
    ~KxNetStorage() override;

    // None does anything: each answers kNotSupported.
    int32_t getResult(Result* out);
    int32_t write(const void* data, uint32_t size);
    int32_t read(void* out);

    int32_t mType;
    int32_t mAccessTo;
    uint32_t mWords[2] = {};
    // Calls of each operation, which change nothing else.
    uint32_t mResultCalls = 0, mWriteCalls = 0, mReadCalls = 0;
};
