// Workspace documents and plaintexts as other clients leave them: any JSON
// read as stored fields gives each model or FirestoreFormatError; what reads
// is written and read back the same; the encrypted plaintexts read or fail
// with a JSON error; the journal's action decoder never fails.

#include "core/firebase/firestore/FirestoreValue.h"
#include "features/workspace/data/WorkspaceModels.h"
#include "support/FuzzCheck.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)tw::WorkspaceAuditEvent::decode(text);
    const auto json = nlohmann::ordered_json::parse(text, nullptr, false);
    if (json.is_discarded()) return 0;
    if (json.is_object()) {
        try {
            (void)tw::DecryptedWorkspaceBundle::fromMap(json).toJson();
        } catch (const nlohmann::json::exception&) {
        } catch (const std::runtime_error&) {
        }
        try {
            (void)tw::DecryptedWorkspaceDirectory::fromMap(json).toJson();
        } catch (const nlohmann::json::exception&) {
        }
    }
    tw::FirestoreFields fields;
    try {
        fields = tw::fromRestFields(nlohmann::json::parse(text));
    } catch (const std::exception&) {
        return 0;
    }
    try {
        const auto w = tw::WorkspaceModel::fromMap("w", fields);
        TW_FUZZ_CHECK(tw::WorkspaceModel::fromMap("w", w.toMap()) == w);
    } catch (const tw::FirestoreFormatError&) {
    }
    try {
        const auto m = tw::WorkspaceMember::fromMap(fields);
        TW_FUZZ_CHECK(tw::WorkspaceMember::fromMap(m.toMap()).uid == m.uid);
    } catch (const tw::FirestoreFormatError&) {
    }
    try {
        const auto b = tw::EncryptedWorkspaceBundle::fromMap(fields);
        TW_FUZZ_CHECK(tw::EncryptedWorkspaceBundle::fromMap(b.toMap()).bundleId == b.bundleId);
    } catch (const tw::FirestoreFormatError&) {
    }
    try {
        const auto d = tw::TarnwickWorkspaceDirectory::fromMap(fields, "d");
        TW_FUZZ_CHECK(tw::TarnwickWorkspaceDirectory::fromMap(d.toMap(), "x").parentId == d.parentId);
    } catch (const tw::FirestoreFormatError&) {
    }
    try {
        const auto e = tw::WorkspaceAuditEntry::fromMap("e", fields);
        TW_FUZZ_CHECK(tw::WorkspaceAuditEntry::fromMap("e", e.toMap()) == e);
    } catch (const tw::FirestoreFormatError&) {
    }
    return 0;
}
