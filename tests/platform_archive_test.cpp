// CArchive: value layout, the persistent object framing written out byte by
// byte, the wide string forms, and the failures a damaged file must end in.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "afx.h"

// A serialisable node: a value and a link to another node, which it owns
// when the link was read as a new object (not as a reference).
class CArchiveTestNode : public CObject {
    DECLARE_SERIAL(CArchiveTestNode)
public:
    // Both constructors add one to live and the destructor takes one off, so a count of zero after
    // a test rules out a leaked node as well as one deleted twice.
    CArchiveTestNode() { ++live; }
    explicit CArchiveTestNode(int v, CArchiveTestNode* n = nullptr, bool owns = false) : value(v), next(n), ownsNext(owns) {
        ++live;
    }
    // Deleting runs down the owned links only. A child that points back to its root does not own
    // it, so a cycle is freed once, by whoever deletes the root.
    ~CArchiveTestNode() override {
        if (ownsNext) delete next;
        --live;
    }
    void Serialize(CArchive& ar) override;

    int value = 0;
    CArchiveTestNode* next = nullptr;
    bool ownsNext = false;
    UINT schema = 0;       // what GetObjectSchema handed out first
    UINT schemaAgain = 0;  // and on the second call
    static int live;
};
DECLARE_EXTRACTION_OPERATOR(, CArchiveTestNode)

class CArchiveTestDerived : public CArchiveTestNode {
    DECLARE_SERIAL(CArchiveTestDerived)
public:
    CArchiveTestDerived() = default;
    // The base part goes first, so a record holds value, link, then label. The last object of
    // kGraph is written out in that order, and storing and loading must keep the same one.
    void Serialize(CArchive& ar) override {
        CArchiveTestNode::Serialize(ar);
        if (ar.IsStoring())
            ar << label;
        else
            ar >> label;
    }
    CString label;
};

// Not versionable: another schema in the file is refused.
class CArchiveTestPlain : public CObject {
    DECLARE_SERIAL(CArchiveTestPlain)
public:
    void Serialize(CArchive& ar) override {
        if (ar.IsStoring())
            ar << word;
        else
            ar >> word;
    }
    WORD word = 0;
};
DECLARE_EXTRACTION_OPERATOR(, CArchiveTestPlain)

// Dynamically creatable but not serialisable.
class CArchiveTestDynamic : public CObject {
    DECLARE_DYNCREATE(CArchiveTestDynamic)
};

int CArchiveTestNode::live = 0;

// Storing the link stores the whole object behind it, so a chain of nodes nests one Serialize
// inside another. Loading must take value and link in the same order.
void CArchiveTestNode::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << value;
        ar << next;
        return;
    }
    // Asked for before the link is read, since reading the link may run Serialize of another node.
    // The second call records what the archive answers once the schema has been taken.
    schema = ar.GetObjectSchema();
    schemaAgain = ar.GetObjectSchema();
    ar >> value >> next;
    // Must follow the link directly, as the answer is about the object read last. In kGraph the
    // child's own link is a reference, yet the root has to get true here, for the child as a
    // whole. If reading the link throws, ownsNext stays false and the destructor leaves next
    // alone.
    ownsNext = ar.LastObjectWasNew();
}

// The tests write these schemas into their records by hand: 2 for the two node classes, 3 for the
// plain one. Changing a number here means changing kGraph and the hand-made records with it.
IMPLEMENT_SERIAL(CArchiveTestNode, CObject, VERSIONABLE_SCHEMA | 2)
IMPLEMENT_SERIAL(CArchiveTestDerived, CArchiveTestNode, VERSIONABLE_SCHEMA | 2)
IMPLEMENT_SERIAL(CArchiveTestPlain, CObject, 3)
IMPLEMENT_DYNCREATE(CArchiveTestDynamic, CObject)

namespace {
using Bytes = std::vector<BYTE>;

// Hand-written archive bytes, little-endian.
struct Hand {
    Bytes bytes;
    // Keeps the low 8 bits only, so that w can pass its value unmasked: w(0xFFFE) appends 0xFE,
    // then 0xFF.
    Hand& b(unsigned v) {
        bytes.push_back(static_cast<BYTE>(v));
        return *this;
    }
    Hand& w(unsigned v) { return b(v).b(v >> 8); }
    // Low word first: d(0x80007FFF) appends FF 7F 00 80.
    Hand& d(uint32_t v) { return w(v & 0xFFFF).w(v >> 16); }
    // Appends the characters alone, without length or terminator; a caller that needs a length
    // writes it first, as cls does.
    Hand& s(const std::string& text) {
        for (char c : text) b(static_cast<unsigned char>(c));
        return *this;
    }
    // A new class record: tag, schema, name length, name.
    Hand& cls(const std::string& name, unsigned schema) { return w(0xFFFF).w(schema).w(static_cast<unsigned>(name.size())).s(name); }
    Hand& raw(const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
};

// What write puts into a new archive, as bytes. The archive is closed before the data is taken,
// because it buffers and the file would otherwise lack what is still in the buffer.
Bytes store(const std::function<void(CArchive&)>& write) {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    write(ar);
    ar.Close();
    return file.Data();
}

// Runs read on an archive over the bytes. Exceptions pass through to the caller, and objects that
// were read belong to the callback, which has to delete them.
void load(const Bytes& bytes, const std::function<void(CArchive&)>& read) {
    CMemFile file(bytes);
    CArchive ar(&file, CArchive::load);
    read(ar);
}

constexpr int kNoException = -1;

// The cause of the archive exception that reading raises, or kNoException.
int causeOf(const Bytes& bytes, const std::function<void(CArchive&)>& read) {
    // Only archive exceptions become a cause; another kind of exception passes on and fails the
    // test that called.
    try {
        load(bytes, read);
    } catch (const CArchiveException& e) {
        return e.m_cause;
    }
    return kNoException;
}

// The peak resident size of the process so far, in bytes.
long peakResident() {
    // Linux gives ru_maxrss in KiB, hence the factor 1024. It is a high-water mark that does not
    // fall when memory is freed, so the difference of two calls also shows a block that was
    // released in between.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
}

// The caller owns the result only when it was read as a new object; for a reference it is a
// pointer handed out before, and deleting it too would free the node twice.
CArchiveTestNode* readNode(CArchive& ar) {
    CArchiveTestNode* node = nullptr;
    ar >> node;
    return node;
}

class ArchiveTest : public ::testing::Test {
protected:
    // Runs after the test body has ended, so nodes that are locals of the test are already gone
    // and do not count as leaks.
    void TearDown() override { EXPECT_EQ(CArchiveTestNode::live, 0) << "nodes leaked or deleted twice"; }
};

// A root, a child that refers back to the root, a null pointer, the root a
// second time, and an object of a derived class.
const std::string kNode = "CArchiveTestNode";
const std::string kDerived = "CArchiveTestDerived";
// Classes and objects draw on one counter from 1, each class taking its number before its first
// object; null takes none. A tag with bit 0x8000 names a class, so 0x8001 is a new object of class
// 1, and a tag without it names an object, so 0x0002 is the root. It is built from kNode and
// kDerived and must stay below them, as these constants are initialised in the order they are
// written.
const Bytes kGraph = Hand()
                         .cls(kNode, 2).d(7)               // class 1, root object 2
                         .w(0x8001).d(8).w(0x0002)         // new object 3 of class 1, back to object 2
                         .w(0x0000)                        // null pointer
                         .w(0x0002)                        // the root again
                         .cls(kDerived, 2).d(9).w(0x0000)  // class 4, object 5
                         .b(0xFF).w(0xFFFE).b(2).w('h').w('i')
                         .bytes;
}  // namespace

TEST_F(ArchiveTest, ValuesAreLittleEndianAndUnpadded) {
    // The last field is the smallest 32-bit integer, written as a subtraction because the literal
    // 0x80000000 would be unsigned. It is stored as 0x80000000.
    const RECT rect{1, -2, 0x01020304, -0x7FFFFFFF - 1};
    const Bytes bytes = store([&](CArchive& ar) {
        ar << BYTE{0xAB} << WORD{0x1234} << -2 << -3L << DWORD{0xDEADBEEF} << 1.5f << -0.25 << rect;
    });
    // The sizes are 1, 2, 4, 4, 4, 4, 8 and 16, together 43 bytes, so a padding byte anywhere
    // breaks the comparison. The double -0.25 is 0xBFD0000000000000 and its low half comes first,
    // hence d(0) before d(0xBFD00000).
    const Bytes expected = Hand()
                               .b(0xAB)
                               .w(0x1234)
                               .d(0xFFFFFFFE)
                               .d(0xFFFFFFFD)  // a long takes 4 bytes
                               .d(0xDEADBEEF)
                               .d(0x3FC00000)
                               .d(0).d(0xBFD00000)
                               .d(1).d(0xFFFFFFFE).d(0x01020304).d(0x80000000)
                               .bytes;
    EXPECT_EQ(bytes, expected);

    load(bytes, [&](CArchive& ar) {
        BYTE b = 0;
        WORD w = 0;
        int i = 0;
        long l = 0;
        DWORD d = 0;
        float f = 0;
        double x = 0;
        RECT r{};
        ar >> b >> w >> i >> l >> d >> f >> x >> r;
        EXPECT_EQ(b, 0xAB);
        EXPECT_EQ(w, 0x1234);
        EXPECT_EQ(i, -2);
        EXPECT_EQ(l, -3L);  // sign-extended
        EXPECT_EQ(d, 0xDEADBEEFu);
        EXPECT_EQ(f, 1.5f);
        EXPECT_EQ(x, -0.25);
        EXPECT_EQ(CRect(r), CRect(rect));
        EXPECT_EQ(ar.GetBytesRemaining(), 0u);
    });
}

TEST_F(ArchiveTest, WideStringLengthForms) {
    struct Case {
        int length;
        Bytes prefix;  // after the 0xFF 0xFFFE marker
    };
    // The lengths lie on both sides of each change of form. One byte serves up to 254, since 0xFF
    // announces a word; the word serves up to 0xFFFD, since 0xFFFE is the wide marker and 0xFFFF
    // announces 32 bits. So 0xFFFE already needs the long form, and 0x10005 ends in 05 00 01 00.
    const Case cases[] = {
        {0, {0x00}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00}},
        {0xFFFD, {0xFF, 0xFD, 0xFF}},
        {0xFFFE, {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}},
        {0x10005, {0xFF, 0xFF, 0xFF, 0x05, 0x00, 0x01, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::wstring text;
        for (int i = 0; i < c.length; ++i) text += static_cast<wchar_t>(L'a' + i % 26);
        const Bytes bytes = store([&](CArchive& ar) { ar << CString(text); });
        const Bytes expected = Hand().b(0xFF).w(0xFFFE).raw(c.prefix).bytes;
        // Two bytes a character follow the prefix. The size is asserted first because the
        // comparison below reads as many bytes as the expected prefix has.
        ASSERT_EQ(bytes.size(), expected.size() + 2 * text.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin()));
        // An empty string ends with its prefix, so there is no first character to look at.
        if (c.length) {
            EXPECT_EQ(bytes[expected.size()], 'a');
        }
        load(bytes, [&](CArchive& ar) {
            CString back;
            ar >> back;
            EXPECT_EQ(back.str(), text);
        });
    }
}

TEST_F(ArchiveTest, WideStringCarriesSurrogatePairs) {
    const CString text(L"a\U0001F600\u00E9");
    const Bytes bytes = store([&](CArchive& ar) { ar << text; });
    // The length counts 16-bit units, so three characters give 4. U+1F600 less 0x10000 is 0xF600;
    // its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
    EXPECT_EQ(bytes, Hand().b(0xFF).w(0xFFFE).b(4).w('a').w(0xD83D).w(0xDE00).w(0xE9).bytes);
    load(bytes, [&](CArchive& ar) {
        CString back;
        ar >> back;
        EXPECT_EQ(back, text);
    });
}

TEST_F(ArchiveTest, EightBitStringsWithoutMarker) {
    // The same three length forms as for wide strings, but without the 0xFFFE marker, so one byte
    // a character follows. The short texts show that a reader must accept a long form even where a
    // shorter one would do.
    const struct {
        Bytes bytes;
        std::wstring text;
    } cases[] = {
        {Hand().b(3).s("abc").bytes, L"abc"},
        {Hand().b(0xFF).w(4).s("wxyz").bytes, L"wxyz"},
        {Hand().b(0xFF).w(0xFFFF).d(2).s("ok").bytes, L"ok"},
    };
    for (const auto& c : cases) {
        load(c.bytes, [&](CArchive& ar) {
            CString back;
            ar >> back;
            EXPECT_EQ(back.str(), c.text);
        });
    }
}

TEST_F(ArchiveTest, ObjectFramingByteByByte) {
    auto* root = new CArchiveTestNode(7);
    // The child refers back to the root without owning it, while the root owns the child, so
    // deleting the root frees both.
    root->next = new CArchiveTestNode(8, root);
    root->ownsNext = true;
    CArchiveTestDerived derived;
    derived.value = 9;
    derived.label = L"hi";
    const Bytes bytes = store([&](CArchive& ar) {
        // The cast gives the null a pointer type, so that it is stored as an object pointer and
        // not as a number.
        ar << root << static_cast<CObject*>(nullptr) << root << &derived;
    });
    EXPECT_EQ(bytes, kGraph);
    delete root;

    load(kGraph, [](CArchive& ar) {
        CArchiveTestNode* first = readNode(ar);
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(ar.LastObjectWasNew());
        EXPECT_EQ(first->value, 7);
        ASSERT_NE(first->next, nullptr);
        EXPECT_EQ(first->next->value, 8);
        EXPECT_EQ(first->next->next, first);  // numbered before it read itself
        EXPECT_EQ(readNode(ar), nullptr);
        EXPECT_EQ(readNode(ar), first);
        EXPECT_FALSE(ar.LastObjectWasNew());
        CArchiveTestNode* second = readNode(ar);  // a derived class is accepted
        ASSERT_NE(second, nullptr);
        ASSERT_TRUE(second->IsKindOf(RUNTIME_CLASS(CArchiveTestDerived)));
        EXPECT_EQ(static_cast<CArchiveTestDerived*>(second)->label, L"hi");
        EXPECT_EQ(ar.GetBytesRemaining(), 0u);
        // Frees the child as well, through ownsNext. The third read returned this same pointer, so
        // it must not be deleted again.
        delete first;
        delete second;
    });
}

// Indices from 0x7FFF on take the 32-bit tag, with the class bit for classes.
TEST_F(ArchiveTest, BigTagsPastIndex7FFF) {
    // Class 1 is followed by objects 2 to 0x7FFE, which leaves 0x7FFF, the first index without a
    // short tag, to the derived class.
    constexpr int kNodes = 0x7FFD;  // classes and objects 1..0x7FFE
    // The later references to the first and last node are found by address, so the vector is built
    // at full size and must not grow while it is being stored.
    std::vector<CArchiveTestNode> nodes(kNodes);
    CArchiveTestDerived a;
    CArchiveTestDerived b;
    const Bytes bytes = store([&](CArchive& ar) {
        for (auto& n : nodes) ar << &n;
        ar << &a << &b << &a << &nodes.back() << &nodes.front();
    });
    // A new class record carries no index, so the derived class still starts with 0xFFFF. Naming
    // it for b takes 0x7FFF and then 0x80000000 | 0x7FFF, and naming a takes 0x7FFF and then
    // 0x8000 without the class bit. The last node, 0x7FFE, still fits a short tag.
    const Bytes tail = Hand()
                           .cls(kDerived, 2).d(0).w(0).b(0xFF).w(0xFFFE).b(0)              // class 0x7FFF, object 0x8000
                           .w(0x7FFF).d(0x80007FFF).d(0).w(0).b(0xFF).w(0xFFFE).b(0)  // object 0x8001
                           .w(0x7FFF).d(0x8000)                                       // a again
                           .w(0x7FFE)                                                 // the last node
                           .w(0x0002)                                                 // the first node
                           .bytes;
    ASSERT_GT(bytes.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), bytes.end() - static_cast<long>(tail.size())));

    load(bytes, [&](CArchive& ar) {
        std::vector<CArchiveTestNode*> read;
        // The nodes come first, then a at kNodes and b at kNodes + 1. The three reads after the
        // loop are references and add nothing to delete.
        for (int i = 0; i < kNodes + 2; ++i) read.push_back(readNode(ar));
        EXPECT_EQ(readNode(ar), read[kNodes]);
        EXPECT_EQ(readNode(ar), read[kNodes - 1]);
        EXPECT_EQ(readNode(ar), read[0]);
        EXPECT_TRUE(read[kNodes + 1]->IsKindOf(RUNTIME_CLASS(CArchiveTestDerived)));
        for (CArchiveTestNode* n : read) delete n;
    });
    nodes.clear();
}

TEST_F(ArchiveTest, SchemaHandedOutOnceThenMinusOne) {
    // A versionable class accepts another schema; references to its class
    // record carry the same schema.
    const Bytes bytes = Hand().cls(kNode, 5).d(1).w(0).w(0x8001).d(2).w(0).bytes;
    load(bytes, [](CArchive& ar) {
        // Outside the reading of an object there is no schema to hand out, neither before the
        // first object nor after the last.
        EXPECT_EQ(ar.GetObjectSchema(), static_cast<UINT>(-1));
        // The first node comes with its class record, the second with the class reference 0x8001.
        // Both must report the 5 of the file, not the 2 the class is declared with.
        for (int value : {1, 2}) {
            CArchiveTestNode* node = readNode(ar);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->value, value);
            EXPECT_EQ(node->schema, 5u);
            EXPECT_EQ(node->schemaAgain, static_cast<UINT>(-1));
            delete node;
        }
        EXPECT_EQ(ar.GetObjectSchema(), static_cast<UINT>(-1));
    });
    // Serialize called directly, not through the object reading: no schema.
    load(Hand().d(3).w(0).bytes, [](CArchive& ar) {
        // The bytes are a bare value and a null link, without tag or class record, because
        // Serialize is called here without the framing around it.
        CArchiveTestNode node;
        node.Serialize(ar);
        EXPECT_EQ(node.value, 3);
        EXPECT_EQ(node.schema, static_cast<UINT>(-1));
    });
}

TEST_F(ArchiveTest, DamagedFramingRaisesItsCause) {
    const auto node = [](CArchive& ar) { delete readNode(ar); };
    // Reads a plain object, then a second object through read, keeping the
    // first alive so that the second may refer to it.
    const auto plainThen = [](void (*read)(CArchive&)) {
        // The returned function keeps a plain function pointer, so read must be a lambda without
        // captures. The first object is deleted on both ways out, since most of these second reads
        // throw.
        return [read](CArchive& ar) {
            CArchiveTestPlain* first = nullptr;
            ar >> first;
            try {
                read(ar);
            } catch (...) {
                delete first;
                throw;
            }
            delete first;
        };
    };
    const auto plainTwice = plainThen([](CArchive& ar) {
        CArchiveTestPlain* second = nullptr;
        ar >> second;
        delete second;
    });
    const auto plainThenNode = plainThen([](CArchive& ar) { delete readNode(ar); });
    const auto anyObject = [](CArchive& ar) {
        CObject* object = nullptr;
        ar >> object;
        delete object;
    };
    const auto string = [](CArchive& ar) {
        CString s;
        ar >> s;
    };
    // Takes index 1 for its class and 2 for its object. That makes 0x8002 a class tag on an
    // object, 0x0001 an object tag on a class, and 0x0002 a valid reference of the wrong type for
    // a node.
    const Bytes plain = Hand().cls("CArchiveTestPlain", 3).w(0x55).bytes;
    const struct {
        const char* what;
        Bytes bytes;
        std::function<void(CArchive&)> read;
        int cause;
    } cases[] = {
        {"unknown class", Hand().cls("CNowhere", 1).bytes, anyObject, CArchiveException::badClass},
        {"class not serialisable", Hand().cls("CArchiveTestDynamic", 0xFFFF).bytes, anyObject, CArchiveException::badClass},
        {"not derived from the class asked for", plain, node, CArchiveException::badClass},
        {"reference of another class", Hand().raw(plain).w(0x0002).bytes, plainThenNode, CArchiveException::badClass},
        {"class index 0", Hand().w(0x8000).bytes, anyObject, CArchiveException::badIndex},
        {"class index not yet stored", Hand().w(0x8001).bytes, anyObject, CArchiveException::badIndex},
        {"class index of an object", Hand().raw(plain).w(0x8002).bytes, plainTwice, CArchiveException::badIndex},
        {"object index not yet stored", Hand().w(0x0005).bytes, anyObject, CArchiveException::badIndex},
        {"object index of a class", Hand().raw(plain).w(0x0001).bytes, plainTwice, CArchiveException::badIndex},
        {"32-bit object index", Hand().w(0x7FFF).d(0x00012345).bytes, anyObject, CArchiveException::badIndex},
        {"32-bit class index", Hand().w(0x7FFF).d(0x80012345).bytes, anyObject, CArchiveException::badIndex},
        {"schema of a plain class", Hand().cls("CArchiveTestPlain", 4).w(0).bytes, anyObject, CArchiveException::badSchema},
        {"hostile wide length", Hand().b(0xFF).w(0xFFFE).b(0xFF).w(0xFFFF).d(0xFFFFFFFF).w('a').bytes, string,
         CArchiveException::endOfFile},
        {"hostile 8-bit length", Hand().b(0xFF).w(0xFFFF).d(0xFFFFFFFF).s("abc").bytes, string, CArchiveException::endOfFile},
        {"hostile string in an object", Hand().cls(kDerived, 2).d(1).w(0).b(0xFF).w(0xFFFE).b(0xFF).w(0xFFFD).bytes, node,
         CArchiveException::endOfFile},
    };
    // A hostile count must fail before anything is allocated for it: the
    // largest here would take 8 GiB.
    const long peakBefore = peakResident();
    for (const auto& c : cases) {
        EXPECT_EQ(causeOf(c.bytes, c.read), c.cause) << c.what;
        // Checked after each case, so that a node left over is reported with the case that left it
        // and not only at the end.
        EXPECT_EQ(CArchiveTestNode::live, 0) << c.what;
    }
    // The limit is 256 MiB, above what the test itself needs and far below what a count of
    // 0xFFFFFFFF characters would take.
    EXPECT_LT(peakResident() - peakBefore, 256L << 20);
}

TEST_F(ArchiveTest, ClassNamesOf64CharactersAreRefused) {
    // Registered records, so that only the length decides.
    static const std::string names[] = {"C" + std::string(62, 'n'), "C" + std::string(63, 'n')};
    // The names have 63 and 64 characters. The records keep pointers to them and stay registered
    // after the test, so names, records and registrations are all static.
    static CRuntimeClass records[] = {
        {names[0].c_str(), static_cast<int>(sizeof(CArchiveTestNode)), VERSIONABLE_SCHEMA | 1, &CArchiveTestNode::CreateObject,
         RUNTIME_CLASS(CObject)},
        {names[1].c_str(), static_cast<int>(sizeof(CArchiveTestNode)), VERSIONABLE_SCHEMA | 1, &CArchiveTestNode::CreateObject,
         RUNTIME_CLASS(CObject)},
    };
    static const AFX_CLASSINIT registered[] = {{&records[0], THIS_MODULE}, {&records[1], THIS_MODULE}};
    (void)registered;
    // Finding each record first shows that it is registered, so the refusal of the second can only
    // come from reading its name.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(CRuntimeClass::FromName(names[i].c_str()), &records[i]);
        const Bytes bytes = Hand().cls(names[i], 1).d(4).w(0).bytes;
        const int cause = causeOf(bytes, [](CArchive& ar) {
            CObject* object = ar.ReadObject(nullptr);
            ASSERT_NE(object, nullptr);
            // The cast holds because both records create their objects through
            // CArchiveTestNode::CreateObject.
            EXPECT_EQ(static_cast<CArchiveTestNode*>(object)->value, 4);
            delete object;
        });
        EXPECT_EQ(cause, i == 0 ? kNoException : CArchiveException::badClass) << names[i].size() << " characters";
    }
}

TEST_F(ArchiveTest, EveryTruncationEndsInEndOfFile) {
    const auto readGraph = [](CArchive& ar) {
        CArchiveTestNode* first = readNode(ar);
        std::vector<CArchiveTestNode*> owned{first};
        try {
            // The null and the reference to the root are read but not kept: the root is already in
            // owned and would be deleted twice.
            readNode(ar);
            readNode(ar);
            owned.push_back(readNode(ar));
        } catch (...) {
            for (CArchiveTestNode* n : owned) delete n;
            throw;
        }
        for (CArchiveTestNode* n : owned) delete n;
    };
    // The whole graph must read without an exception first, or the failures below would say
    // nothing about the cuts.
    ASSERT_EQ(causeOf(kGraph, readGraph), kNoException);
    // The graph has 77 bytes, so the cuts run from 0 to 76. Cut at 34, for example, the root and
    // its child are complete and the null pointer's tag is the first thing lacking.
    for (size_t size = 0; size < kGraph.size(); ++size) {
        const Bytes cut(kGraph.begin(), kGraph.begin() + static_cast<long>(size));
        EXPECT_EQ(causeOf(cut, readGraph), CArchiveException::endOfFile) << size << " bytes";
        EXPECT_EQ(CArchiveTestNode::live, 0) << size << " bytes";
    }
    // Each value alone, one byte short.
    const std::function<void(CArchive&)> values[] = {
        [](CArchive& ar) { BYTE v; ar >> v; },   [](CArchive& ar) { WORD v; ar >> v; },
        [](CArchive& ar) { int v; ar >> v; },    [](CArchive& ar) { long v; ar >> v; },
        [](CArchive& ar) { DWORD v; ar >> v; },  [](CArchive& ar) { float v; ar >> v; },
        [](CArchive& ar) { double v; ar >> v; }, [](CArchive& ar) { RECT v; ar >> v; },
    };
    // Goes with values by position, so the two lists must change together. The long counts 4, its
    // size in the archive.
    const size_t sizes[] = {1, 2, 4, 4, 4, 4, 8, 16};
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(causeOf(Bytes(sizes[i] - 1, 0), values[i]), CArchiveException::endOfFile) << sizes[i] << " bytes";
}

TEST_F(ArchiveTest, DeepNestingIsRefusedWithoutStackOverflow) {
    const auto chain = [](int depth) {
        Hand h;
        h.cls(kNode, 2);
        // Each link holds the tag of the next node, which nests it inside the one before. A depth
        // of 3 gives the class record, 0, 0x8001, 1, 0x8001, 2 and a null link.
        for (int i = 0; i < depth; ++i) h.d(static_cast<uint32_t>(i)).w(i + 1 < depth ? 0x8001 : 0x0000);
        return h.bytes;
    };
    load(chain(200), [](CArchive& ar) {
        CArchiveTestNode* root = readNode(ar);
        int depth = 0;
        for (CArchiveTestNode* n = root; n; n = n->next) ++depth;
        EXPECT_EQ(depth, 200);
        delete root;
    });
    // Only the exception type is asked for, not its cause. The fixture's check afterwards shows
    // that the nodes built up to the refusal were deleted.
    EXPECT_THROW(load(chain(100000), [](CArchive& ar) { delete readNode(ar); }), CArchiveException);
}

TEST_F(ArchiveTest, ObjectWhoseSerializeThrowsIsDeleted) {
    // The child's value is cut short: child and parent are both deleted.
    const Bytes bytes = Hand().cls(kNode, 2).d(1).w(0x8001).w(0x22).bytes;
    EXPECT_EQ(causeOf(bytes, [](CArchive& ar) { delete readNode(ar); }), CArchiveException::endOfFile);
}

TEST_F(ArchiveTest, MisuseIsRefused) {
    CMemFile file;
    CArchive storing(&file, CArchive::store);
    BYTE b = 0;
    try {
        storing >> b;
        ADD_FAILURE() << "read from a storing archive";
    } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::writeOnly);
    }
    EXPECT_EQ(causeOf({}, [](CArchive& ar) { ar << 1; }), CArchiveException::readOnly);
    // After Close the buffer has nowhere to go.
    storing.Close();
    const Bytes block(5000, 1);
    EXPECT_THROW(storing.Write(block.data(), static_cast<UINT>(block.size())), CArchiveException);
    EXPECT_THROW(storing << 1, CArchiveException);
    // Neither the refused read nor the refused writes may leave a byte in the file.
    EXPECT_TRUE(file.Data().empty());
}

TEST_F(ArchiveTest, RealFileRoundTrip) {
    // The process id keeps test runs that go on at the same time out of each other's directory.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("platform_archive_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::wstring path = dir.wstring() + L"/graph \u00E9.pmr";
    // A raw block larger than the archive buffer, at an odd offset.
    Bytes block(10000);
    // The values run 3, 10, 17 and so on modulo 256, so neighbouring bytes differ and a shift by a
    // few bytes would show.
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<BYTE>(i * 7 + 3);
    {
        auto* root = new CArchiveTestNode(7);
        root->next = new CArchiveTestNode(8, root);
        root->ownsNext = true;
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&file, CArchive::store);
        // This single byte is what puts the block at an odd offset.
        ar << BYTE{1};
        ar.Write(block.data(), static_cast<UINT>(block.size()));
        ar << root << CString(L"end");
        ar.Close();
        delete root;
    }
    ULONGLONG stored = 0;
    {
        // The writing file went out of scope above, so the length is that of a finished file.
        CFile writable(path.c_str(), CFile::modeReadWrite);  // measured anew at every call
        stored = writable.GetLength();
    }
    EXPECT_GT(stored, block.size());
    CFile file(path.c_str(), CFile::modeRead | CFile::shareDenyNone);
    EXPECT_EQ(file.GetLength(), stored);
    CArchive ar(&file, CArchive::load);
    BYTE first = 0;
    ar >> first;
    EXPECT_EQ(first, 1);
    Bytes back(block.size());
    ar.Read(back.data(), static_cast<UINT>(back.size()));
    EXPECT_EQ(back, block);
    CArchiveTestNode* root = readNode(ar);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->next->next, root);
    CString end;
    ar >> end;
    EXPECT_EQ(end, L"end");
    EXPECT_EQ(ar.GetBytesRemaining(), 0u);
    BYTE more = 0;
    EXPECT_THROW(ar >> more, CArchiveException);
    delete root;
    EXPECT_EQ(file.GetLength(), stored);  // a read-only file keeps its length
    file.Close();
    // Opened again for writing, the same object measures the file anew.
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeReadWrite));
    // Opening leaves the existing content in place, so the position has to go to the end for the
    // byte to lengthen the file by one.
    file.Seek(0, CFile::end);
    file.Write("x", 1);
    EXPECT_EQ(file.GetLength(), stored + 1);
    file.Close();
    std::filesystem::remove_all(dir);
}

TEST(PlatformFile, OpenFailure) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("platform_file_test_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::wstring regular = dir.wstring() + L"/regular";
    { CFile created(regular.c_str(), CFile::modeCreate | CFile::modeWrite); }
    // The first path lacks only the file in an existing directory. The second goes through a
    // regular file as if it were a directory, which is a fault of the path and has its own cause.
    const struct {
        std::wstring path;
        int cause;
    } cases[] = {
        {dir.wstring() + L"/missing.pmr", CFileException::fileNotFound},
        {regular + L"/below", CFileException::badPath},
    };
    for (const auto& c : cases) {
        try {
            CFile file(c.path.c_str(), CFile::modeRead);
            ADD_FAILURE() << "opened";
        } catch (const CFileException& e) {
            EXPECT_EQ(e.m_cause, c.cause);
            EXPECT_EQ(e.m_strFileName.str(), c.path);
        }
        // Open reports the same failure without throwing: it returns false and fills the exception
        // object if given one. That object starts with the cause none, so the cause compared below
        // was set by Open.
        CFile file;
        CFileException error(CFileException::none, 0, nullptr);
        EXPECT_FALSE(file.Open(c.path.c_str(), CFile::modeRead, &error));
        EXPECT_EQ(error.m_cause, c.cause);
        EXPECT_FALSE(file.Open(c.path.c_str(), CFile::modeRead));
    }
    std::filesystem::remove_all(dir);
}
