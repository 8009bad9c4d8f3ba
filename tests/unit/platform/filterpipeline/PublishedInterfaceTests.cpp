// The pipeline interfaces must be binary-compatible with the platform's own: a filter built
// against them is called by the real spooler through the vtable, so an identifier, a base, a
// missing method or a parameter type that differs from the published one is a crash there.
// Each interface is pinned to its published identifier, base and number of methods.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "filterpipeline/filterpipeline.h"

namespace {

// The vtable slot of a virtual method. Under the Itanium C++ ABI (GCC and Clang on x86-64, and
// MinGW-w64) a pointer to a virtual member function holds 1 plus the slot's byte offset.
template <class C, class F>
std::ptrdiff_t SlotOf(F C::*method) {
  struct Representation {
    std::uintptr_t pointer;
    std::ptrdiff_t adjustment;
  };
  static_assert(sizeof(method) == sizeof(Representation));
  Representation raw;
  std::memcpy(&raw, &method, sizeof raw);
  EXPECT_EQ(raw.pointer & 1u, 1u) << "not a virtual method";
  return static_cast<std::ptrdiff_t>((raw.pointer - 1) / sizeof(void*));
}

// A class that adds one method after the interface's: its slot is the interface's slot count.
template <class I>
struct SlotProbe : I {
  virtual void Sentinel() = 0;
};

template <class I>
std::ptrdiff_t SlotCount() {
  return SlotOf(&SlotProbe<I>::Sentinel);
}

struct Shape {
  IID iid;
  bool derivesFromBase;
  std::ptrdiff_t slots;
  std::ptrdiff_t baseSlots;
};

template <class I, class Base>
Shape ShapeOf() {
  return {FDF_IID_OF(I), std::is_base_of_v<Base, I>, SlotCount<I>(), SlotCount<Base>()};
}

struct Published {
  const char* name;
  Shape shape;
  const char* iid;
  const char* base;
  std::ptrdiff_t baseSlots;   // IUnknown 3, IDispatch 7, IErrorInfo 8, IPartBase 7, IPartFont 10
  std::ptrdiff_t ownMethods;
};

TEST(PublishedInterfaces, EveryInterfaceHasThePublishedIdentifierBaseAndMethodCount) {
  const Published kPublished[] = {
      {"IPrintReadStream", ShapeOf<IPrintReadStream, IUnknown>(), "{4d47a67c-66cc-4430-850e-daf466fe5bc4}", "IUnknown", 3, 2},
      {"IPrintWriteStream", ShapeOf<IPrintWriteStream, IUnknown>(), "{65bb7f1b-371e-4571-8ac7-912f510c1a38}", "IUnknown", 3, 2},
      {"IPrintWriteStreamFlush", ShapeOf<IPrintWriteStreamFlush, IUnknown>(), "{07d11ff8-1753-4873-b749-6cdaf068e4c3}", "IUnknown", 3, 1},
      {"IInterFilterCommunicator", ShapeOf<IInterFilterCommunicator, IUnknown>(), "{4daf1e69-81fd-462d-940f-8cd3ddf56fca}", "IUnknown", 3, 2},
      {"IPrintPipelineManagerControl", ShapeOf<IPrintPipelineManagerControl, IUnknown>(), "{aa3e4910-5889-4681-91ef-823ad4ed4e44}", "IUnknown", 3, 2},
      {"IPrintPipelinePropertyBag", ShapeOf<IPrintPipelinePropertyBag, IUnknown>(), "{8b8c99dc-7892-4a95-8a04-57422e9fbb47}", "IUnknown", 3, 3},
      {"IPrintPipelineProgressReport", ShapeOf<IPrintPipelineProgressReport, IUnknown>(), "{edc12c7c-ed40-4ea5-96a6-5e4397497a61}", "IUnknown", 3, 1},
      {"IPrintClassObjectFactory", ShapeOf<IPrintClassObjectFactory, IUnknown>(), "{9af593dd-9b02-48a8-9bad-69ace423f88b}", "IUnknown", 3, 1},
      {"IPrintPipelineFilter", ShapeOf<IPrintPipelineFilter, IUnknown>(), "{cdb62fc0-8bed-434e-86fb-a2cae55f19ea}", "IUnknown", 3, 3},
      {"IXpsDocumentProvider", ShapeOf<IXpsDocumentProvider, IUnknown>(), "{b8cf8530-5562-47c4-ab67-b1f69ecf961e}", "IUnknown", 3, 1},
      {"IXpsDocumentConsumer", ShapeOf<IXpsDocumentConsumer, IUnknown>(), "{4368d8a2-4181-4a9f-b295-3d9a38bb9ba0}", "IUnknown", 3, 7},
      {"IXpsDocument", ShapeOf<IXpsDocument, IUnknown>(), "{e8d907db-62a9-4a95-abe7-e01763dd30f8}", "IUnknown", 3, 2},
      {"IFixedDocumentSequence", ShapeOf<IFixedDocumentSequence, IUnknown>(), "{8028d181-2c32-4249-8493-1bfb22045574}", "IUnknown", 3, 3},
      {"IFixedDocument", ShapeOf<IFixedDocument, IUnknown>(), "{f222ca9f-9968-4db9-81bd-abaebf15f93f}", "IUnknown", 3, 3},
      {"IPartBase", ShapeOf<IPartBase, IUnknown>(), "{36d51e28-369e-43ba-a666-9540c62c3f58}", "IUnknown", 3, 4},
      {"IFixedPage", ShapeOf<IFixedPage, IPartBase>(), "{3d9f6448-7e95-4cb5-94fb-0180c2883a57}", "IPartBase", 7, 7},
      {"IPartImage", ShapeOf<IPartImage, IPartBase>(), "{725f2e3c-401a-4705-9de0-fe6f1353b87f}", "IPartBase", 7, 2},
      {"IPartFont", ShapeOf<IPartFont, IPartBase>(), "{e07fe0ab-1124-43d0-a865-e8ffb6a3ea82}", "IPartBase", 7, 3},
      {"IPartFont2", ShapeOf<IPartFont2, IPartFont>(), "{511e025f-d6cb-43be-bf65-63fe88515a39}", "IPartFont", 10, 1},
      {"IPartThumbnail", ShapeOf<IPartThumbnail, IPartBase>(), "{027ed1c9-ba39-4cc5-aa55-7ec3a0de171a}", "IPartBase", 7, 2},
      {"IPartPrintTicket", ShapeOf<IPartPrintTicket, IPartBase>(), "{4a0f50f6-f9a2-41f0-99e7-5ae955be8e9e}", "IPartBase", 7, 0},
      {"IPartColorProfile", ShapeOf<IPartColorProfile, IPartBase>(), "{63cca95b-7d18-4762-b15e-98658693d24a}", "IPartBase", 7, 0},
      {"IPartResourceDictionary", ShapeOf<IPartResourceDictionary, IPartBase>(), "{16cfce6d-e744-4fb3-b474-f1d54f024a01}", "IPartBase", 7, 0},
      {"IXpsPartIterator", ShapeOf<IXpsPartIterator, IUnknown>(), "{0021d3cd-af6f-42ab-9999-14bc82a62d2e}", "IUnknown", 3, 4},
      {"IPrintReadStreamFactory", ShapeOf<IPrintReadStreamFactory, IUnknown>(), "{acb971e3-df8d-4fc2-bee6-0609d15f3cf9}", "IUnknown", 3, 1},
      {"IPartDiscardControl", ShapeOf<IPartDiscardControl, IUnknown>(), "{cc350c00-095b-42a5-bf0f-c8780edadb3c}", "IUnknown", 3, 1},
      {"IImgErrorInfo", ShapeOf<IImgErrorInfo, IErrorInfo>(), "{2bce4ece-d30e-445a-9423-6829be945ad8}", "IErrorInfo", 8, 7},
      {"IPrinterPropertyBag", ShapeOf<IPrinterPropertyBag, IDispatch>(), "{fea77364-df95-4a23-a905-019b79a8e481}", "IDispatch", 7, 10},
      {"IDispatch", ShapeOf<IDispatch, IUnknown>(), "{00020400-0000-0000-c000-000000000046}", "IUnknown", 3, 4},
      {"IErrorInfo", ShapeOf<IErrorInfo, IUnknown>(), "{1cf2b120-547d-101b-8e65-08002b2bd119}", "IUnknown", 3, 5},
  };
  for (const Published& p : kPublished) {
    SCOPED_TRACE(p.name);
    IID published;
    ASSERT_TRUE(com::GuidFromString(p.iid, &published));
    EXPECT_TRUE(IsEqualIID(p.shape.iid, published)) << "has " << com::GuidToString(p.shape.iid);
    EXPECT_TRUE(p.shape.derivesFromBase) << "does not derive from " << p.base;
    EXPECT_EQ(p.shape.baseSlots, p.baseSlots) << p.base << " has the wrong number of methods";
    EXPECT_EQ(p.shape.slots - p.shape.baseSlots, p.ownMethods) << "methods of its own";
  }
}

TEST(PublishedInterfaces, MethodsAddedLateSitInTheirPublishedSlots) {
  // The page iterator comes after DeleteResource; the driver bag's getters after IDispatch's four.
  EXPECT_EQ(SlotOf(&IFixedPage::DeleteResource), 12);
  EXPECT_EQ(SlotOf(&IFixedPage::GetXpsPartIterator), 13);
  EXPECT_EQ(SlotOf(&IPrinterPropertyBag::GetBool), 7);
  EXPECT_EQ(SlotOf(&IPrinterPropertyBag::GetString), 11);
  EXPECT_EQ(SlotOf(&IImgErrorInfo::GetDeveloperDescription), 8);
  EXPECT_EQ(SlotOf(&IImgErrorInfo::DetachErrorInfo), 14);
}

TEST(PublishedInterfaces, ParametersHaveThePublishedTypes) {
  // A driver bag reads its names as system strings; a thumbnail takes one content type text.
  EXPECT_TRUE((std::is_same_v<decltype(&IPrinterPropertyBag::GetString),
                              HRESULT (STDMETHODCALLTYPE IPrinterPropertyBag::*)(BSTR, BSTR*)>));
  EXPECT_TRUE((std::is_same_v<decltype(&IPrinterPropertyBag::GetBytes),
                              HRESULT (STDMETHODCALLTYPE IPrinterPropertyBag::*)(BSTR, DWORD*, BYTE**)>));
  EXPECT_TRUE((std::is_same_v<decltype(&IPartThumbnail::SetThumbnailContent),
                              HRESULT (STDMETHODCALLTYPE IPartThumbnail::*)(const wchar_t*)>));
  EXPECT_TRUE((std::is_same_v<decltype(&IXpsPartIterator::Current),
                              HRESULT (STDMETHODCALLTYPE IXpsPartIterator::*)(BSTR*, IUnknown**)>));
  EXPECT_TRUE((std::is_same_v<decltype(&IPrintPipelineManagerControl::RequestShutdown),
                              HRESULT (STDMETHODCALLTYPE IPrintPipelineManagerControl::*)(HRESULT, IImgErrorInfo*)>));
}

TEST(PublishedInterfaces, VariantHasThePlatformLayoutWithItsRecordMember) {
  // A VARIANT handed across the boundary is copied by size: 24 bytes on 64-bit systems.
  EXPECT_EQ(sizeof(VARIANT), 8 + 2 * sizeof(void*));
  EXPECT_EQ(offsetof(VARIANT, vt), 0u);
  EXPECT_EQ(offsetof(VARIANT, byref), 8u);
  EXPECT_EQ(offsetof(VARIANT, pRecInfo), 8u + sizeof(void*));
  // The user's token arrives as VT_BYREF alone; 26 is a type-description tag, not a handle.
  EXPECT_EQ(VT_BYREF, 0x4000);
  EXPECT_EQ(VT_PTR, 26);
}

TEST(PublishedInterfaces, EnumerationsHaveThePublishedValues) {
  EXPECT_EQ(Compression_Fast, 3);
  EXPECT_EQ(Font_Obfusticate, 1);
  EXPECT_EQ(XpsJob_FixedPageAdded, 2);
  EXPECT_EQ(Xps_Restricted_Font_NoEmbedding, 0x2);
  EXPECT_EQ(Xps_Restricted_Font_PreviewPrint, 0x4);
  EXPECT_EQ(Xps_Restricted_Font_Editable, 0x8);
}

}  // namespace
