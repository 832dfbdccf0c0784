// Records registered before their base: within one translation unit the
// registrars run in definition order, so the grandchild and the child link
// themselves into records whose own registration comes later.
#include "engine/core/KxDTI.h"

#include <gtest/gtest.h>

namespace {

class OrderBase : public KxObject {
    KX_DECLARE_CLASS(OrderBase, KxObject)
public:
    int base = 1;
};

class OrderChild : public OrderBase {
    KX_DECLARE_CLASS(OrderChild, OrderBase)
public:
    int child = 2;
};

class OrderGrandChild : public OrderChild {
    KX_DECLARE_CLASS(OrderGrandChild, OrderChild)
};

} // namespace

KX_IMPLEMENT_CLASS(OrderGrandChild, OrderChild)
KX_IMPLEMENT_CLASS(OrderChild, OrderBase)
KX_IMPLEMENT_ABSTRACT(OrderBase, KxObject)

namespace {

TEST(DTIOrder, SubclassRegisteredBeforeItsBaseStaysLinked) {
    ASSERT_EQ(OrderBase::DTI.getChild(), &OrderChild::DTI);
    EXPECT_EQ(OrderChild::DTI.getNext(), nullptr);
    EXPECT_EQ(OrderChild::DTI.getChild(), &OrderGrandChild::DTI);
    EXPECT_EQ(OrderBase::DTI.getParent(), &KxObject::DTI);
    EXPECT_EQ(KxDTI::findByName("OrderGrandChild", KxDTI::root()), &OrderGrandChild::DTI);
    EXPECT_EQ(KxDTI::findById(OrderChild::DTI.getClassId()), &OrderChild::DTI);

    KxObject* o = KxDTI::findByName("OrderGrandChild", KxDTI::root())->newInstance();
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->isKindOf(&OrderBase::DTI));
    EXPECT_TRUE(o->isKindOf(&KxObject::DTI));
    EXPECT_EQ(o->getDTI(), &OrderGrandChild::DTI);
    EXPECT_EQ(static_cast<OrderChild*>(o)->child, 2);
    delete o;
    EXPECT_EQ(OrderBase::DTI.newInstance(), nullptr);   // abstract
}

} // namespace
