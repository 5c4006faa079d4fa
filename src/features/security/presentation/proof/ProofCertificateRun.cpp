/*
 * Produces the PDF certificate of a proof while reporting steps and log lines, then stores it.
 * start gathers the key, the entries and the pictures on a worker, compose builds the PDF from
 * them, and store writes the local copy and an encrypted cloud copy on a second worker. A shared
 * Gathered carries the data between these stages, and a shared Channel queues the workers' events
 * to the run until it is destroyed. Worker exceptions travel back as values and end in fail.
 * running_ stays set over the whole chain, so a second start is ignored meanwhile.
 */
#include "features/security/presentation/proof/ProofCertificateRun.h"

#include "core/arweave/ArweaveGateway.h"
#include "core/async/Background.h"
#include "core/async/Continuation.h"
#include "core/crypto/cipher/AesGcm.h"
#include "core/crypto/Encoding.h"
#include "core/crypto/SecureRandom.h"
#include "core/firebase/CurrentUser.h"
#include "core/firebase/firestore/FirestoreClient.h"
#include "core/notifications/NotificationService.h"
#include "core/pdf/PdfDocumentLocale.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/records/ProofPassword.h"
#include "features/security/data/records/ProofIdentifiers.h"
#include "features/security/data/pdf/ProofPdfBuilder.h"
#include "features/security/data/pdf/ProofPdfFormat.h"
#include "features/security/presentation/proof/ProofDecryptionController.h"

#include <QDateTime>
#include <QDebug>
#include <QMetaObject>

#include <thread>

namespace tw {

namespace {


// The ASCII unit separator, a control character that ordinary message text does not contain. It
// divides the level name from the message in a log line.
constexpr QChar kSeparator(0x1F);

// These names are the wire form read back by parseProgressLogEntry, so both sides must use this
// function. info leaves the switch and shares the final return with values outside the enum.
const char* levelName(ProgressLogLevel level) {
    switch (level) {
    case ProgressLogLevel::step: return "step";
    case ProgressLogLevel::success: return "success";
    case ProgressLogLevel::error: return "error";
    case ProgressLogLevel::info: break;
    }
    return "info";
}

// The run was dropped while a worker was pausing.
struct RunStopped {};

using Ms = std::chrono::milliseconds;

} // namespace

QString progressLogEntry(ProgressLogLevel level, const QString& message) {
    return QString::fromLatin1(levelName(level)) + kSeparator + message;
}

// Splits at the first separator only, so a later one stays in the message. For "step", separator,
// "Hello" the position is 4: the name is the first 4 characters and the message starts at 5. A
// line without a separator, or with an unknown name, counts as info.
std::pair<ProgressLogLevel, QString> parseProgressLogEntry(const QString& line) {
    const qsizetype at = line.indexOf(kSeparator);
    if (at < 0) return {ProgressLogLevel::info, line};
    const QString name = line.left(at);
    ProgressLogLevel level = ProgressLogLevel::info;
    for (const auto candidate : {ProgressLogLevel::step, ProgressLogLevel::success, ProgressLogLevel::error}) {
        if (name == QLatin1String(levelName(candidate))) level = candidate;
    }
    return {level, line.mid(at + 1)};
}

// Steps count from 1 as in stepChanged, so step 3 reads keys[2]. Numbers outside 1 to 6, such as 0
// before the first step, give an empty text; the bound must follow the length of the table.
const char* certificateStepKey(int step) {
    static constexpr const char* keys[] = {
        "ui.notarisation_bundle_detail.derivation_de_cle_locale_argon2id", "ui.notarisation_bundle_detail.recuperation_de_l_archive_arweave",
        "ui.notarisation_bundle_detail.dechiffrement_aes_256_gcm",         "ui.notarisation_bundle_detail.extraction_des_metadonnees_gps",
        "ui.notarisation_bundle_detail.compilation_du_certificat_pdf",     "ui.notarisation_bundle_detail.sauvegarde_cache_backup_zk",
    };
    return step >= 1 && step <= 6 ? keys[step - 1] : "";
}

// The way from the workers to the run: events are queued to the UI thread
// and dropped once the run is gone.
struct ProofCertificateRun::Channel {
    // Guards run, so the destructor cannot finish while post is still using the pointer.
    std::mutex mutex;
    ProofCertificateRun* run = nullptr;
    // Atomic because wait and the pause function read it without taking the mutex.
    std::atomic<bool> stopped{false};
    std::function<void(Ms)> pause;

    // Queues an event for the run's thread in the order of the calls. The lock is held until the
    // event is queued; events still pending when the run is destroyed are discarded by Qt, because
    // the run is their context object.
    void post(std::function<void(ProofCertificateRun&)> event) {
        std::lock_guard lock(mutex);
        if (!run) return;
        QMetaObject::invokeMethod(run, [r = run, event = std::move(event)] { event(*r); }, Qt::QueuedConnection);
    }
    // Translation happens inside the event, on the run's thread and not on the worker. The key is
    // kept as a bare pointer until then, so it must be a string literal or live as long.
    void log(ProgressLogLevel level, const char* key, TranslationArgs args = {}) {
        post([level, key, args](ProofCertificateRun& r) { Q_EMIT r.logLine(progressLogEntry(level, translate(key, args))); });
    }
    // The three signals travel in one event, so no log line from the worker can fall between the
    // step number, its progress and its stage text.
    void step(int number, double progress, const char* stage) {
        post([number, progress, stage](ProofCertificateRun& r) {
            Q_EMIT r.stepChanged(number);
            Q_EMIT r.progressChanged(progress);
            Q_EMIT r.stageChanged(translate(stage));
        });
    }
    // The place where a worker notices that its run is gone. The check before the pause avoids a
    // useless delay, the one after it catches a run dropped meanwhile; RunStopped then leaves the
    // work through the catch-all handler.
    void wait(int ms) {
        if (stopped) throw RunStopped{};
        pause(Ms(ms));
        if (stopped) throw RunStopped{};
    }
};

struct ProofCertificateRun::Gathered {
    // Empty when no archive was opened. store needs it to encrypt the cloud copy and makes none
    // without it.
    std::optional<SecretBytes> key;
    // Holding the opened proof here keeps its plain temporary file alive until the last stage has
    // finished with it.
    std::optional<OpenedProof> opened;
    // Set only after a successful decryption in this run, so key and opened both have a value
    // whenever it is true. It stays false when the caller supplied the opened proof.
    bool decryptedHere = false;
    std::vector<QString> names;
    std::vector<std::pair<QString, QByteArray>> files;
    std::vector<std::pair<QString, QString>> refused;
    // Set when the gathering failed; the other fields may then be only partly filled.
    std::exception_ptr error;
};

ProofCertificateRun::ProofCertificateRun(Collaborators collaborators, NotarisationModel record, QString language,
                                         QObject* parent)
    : QObject(parent), c_(std::move(collaborators)), record_(std::move(record)), language_(std::move(language)),
      channel_(std::make_shared<Channel>()) {
    channel_->run = this;
    if (c_.pause) {
        channel_->pause = c_.pause;
    } else {
        // A weak reference, because the channel stores this function: a strong one would make the
        // channel own itself and never be freed.
        std::weak_ptr<Channel> weak = channel_;
        channel_->pause = [weak](Ms ms) {
            // Sleeps in slices of at most 20 ms so that a stop is noticed soon. A wait of 50 ms
            // becomes 20, 20 and 10, and the loop ends when left falls to -10.
            for (auto left = ms; left.count() > 0; left -= Ms(20)) {
                auto channel = weak.lock();
                if (!channel || channel->stopped) return;
                std::this_thread::sleep_for(std::min(left, Ms(20)));
            }
        };
    }
}

// Takes the mutex so that no worker is halfway through post. Workers share ownership of the
// channel and may go on after this: their events are then dropped and their next wait throws.
ProofCertificateRun::~ProofCertificateRun() {
    std::lock_guard lock(channel_->mutex);
    channel_->run = nullptr;
    channel_->stopped = true;
}

// Looks for the certificate that store keeps, whose name depends on both the file hash and the
// language. The overload with an error code makes a file system error count as no cached PDF
// instead of throwing.
std::optional<std::filesystem::path> ProofCertificateRun::cachedPdf(const std::filesystem::path& documentsDir,
                                                                    const std::string& fileHash,
                                                                    const QString& language) {
    const auto path = documentsDir / ProofPdfFormat::cacheFileName(QString::fromStdString(requireFileHash(fileHash)),
                                                                   PdfStrings::languageFor(language))
                                         .toStdString();
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
    return std::nullopt;
}

// Removes each ".zip" in the name, wherever it stands, and matches case exactly: "plan.zip" ends
// in "plan.pdf", while "plan.ZIP" keeps its ending before ".pdf".
QString ProofCertificateRun::pdfFileName(const NotarisationModel& record) {
    return QStringLiteral("Tarnwick_Preuve_") + QString::fromStdString(record.fileName).remove(QStringLiteral(".zip")) +
           QStringLiteral(".pdf");
}

// Seals the PDF under a fresh random nonce for each call, since AES-GCM must not use a nonce twice
// with the same key. The nonce is not secret and is stored in front for decryption. The result is
// base64 text, so it can go into a document field.
std::string ProofCertificateRun::encryptPdfBytes(const QByteArray& pdf, const SecretBytes& key) {
    const Bytes nonce = secureRandomBytes(kAesGcmNonceSize);
    const auto* data = reinterpret_cast<const std::uint8_t*>(pdf.constData());
    const Bytes sealed = aes256GcmEncrypt(ByteView(key.data(), key.size()), nonce, {},
                                          ByteView(data, static_cast<std::size_t>(pdf.size())));
    // Stored as nonce, tag, ciphertext.
    Bytes out(nonce);
    // The cipher returns the ciphertext with the tag at its end, so the tag is cut off there and
    // placed first. A 100-byte PDF gives nonce, tag and then 100 bytes of ciphertext. A reader
    // must split the stored bytes in this order.
    out.insert(out.end(), sealed.end() - kAesGcmTagSize, sealed.end());
    out.insert(out.end(), sealed.begin(), sealed.end() - kAesGcmTagSize);
    return base64Encode(out);
}

// Gathers what the certificate needs. With decrypted given, its key and opened proof are used and
// the password is not; otherwise the archive is fetched and opened with the password. The work
// ends in compose or in fail.
void ProofCertificateRun::start(std::optional<Decrypted> decrypted, const QString& password) {
    if (running_) return;
    running_ = true;
    auto channel = channel_;
    // The worker gets copies and the shared channel, not the run itself, because the run may be
    // destroyed while it works.
    tw::then(this, runInBackground([channel, source = c_.source, record = record_, decrypted = std::move(decrypted),
                     password = password.toStdString(), workDir = c_.workDir.empty() ? c_.documentsDir : c_.workDir] {
        auto g = std::make_shared<Gathered>();
        Channel& ch = *channel;
        try {
            ch.step(1, 0.15, "ui.notarisation_bundle_detail.derivation_de_la_cle_cryptographique");
            ch.log(ProgressLogLevel::step, "ui.notarisation_bundle_detail.argon2id_initialisation_des_parametres_d");
            ch.wait(300);
            if (!decrypted) {
                ch.log(ProgressLogLevel::step, "ui.notarisation_bundle_detail.argon2id_derivation_differee_sel_propre");
            } else {
                ch.log(ProgressLogLevel::info, "ui.notarisation_bundle_detail.argon2id_recuperation_de_la_cle");
                // Kept for the cloud copy, which is encrypted with the same key as the archive.
                g->key = decrypted->key;
            }
            ch.wait(300);

            ch.step(2, 0.35, "ui.notarisation_bundle_detail.telechargement_du_coffre_fort_arweave");
            ch.log(ProgressLogLevel::info, "ui.notarisation_bundle_detail.connexion_aux_noeuds_de_stockage");
            ch.wait(300);
            // Declared outside the branches because it owns a downloaded copy that was not cached.
            // That file must exist until openSync below has decrypted it into workDir.
            std::optional<FetchedArchive> archive;
            if (decrypted) {
                ch.log(ProgressLogLevel::info, "proof_open.archive_already_open");
            } else {
                // These tests follow the order of fetchSync on the certificate road, cache, vault,
                // then gateway, so the log announces the source about to be used. They only choose
                // messages; the fetch decides for itself.
                const bool cached = std::filesystem::exists(source->cachePath(record.fileHash));
                if (cached) {
                    ch.log(ProgressLogLevel::info, "ui.notarisation_bundle_detail.mode_local_archive_chiffree_trouvee");
                } else if (record.anchoringType == AnchoringType::proofOnly) {
                    ch.log(ProgressLogLevel::info, "proof_open.vault_request");
                } else if (record.txid && !record.txid->empty()) {
                    ch.log(ProgressLogLevel::info, "ui.notarisation_bundle_detail.resolution_de_l_id_de",
                           {{QStringLiteral("txid"), QString::fromStdString(*record.txid)}});
                    ch.wait(400);
                    ch.log(ProgressLogLevel::info, "ui.notarisation_bundle_detail.requete_http_get_vers",
                           {{QStringLiteral("url"), arweaveDataUri(*record.txid).toString()}});
                    ch.wait(400);
                    ch.log(ProgressLogLevel::info, "ui.notarisation_bundle_detail.telechargement_en_cours_des_blocs");
                }
                try {
                    archive = source->fetchSync(record, ArchiveRoad::certificate);
                } catch (...) {
                    // A certificate without the archive's contents would be
                    // a wrong one: the run ends here.
                    ch.post([error = std::current_exception()](ProofCertificateRun& r) {
                        // The error text is made inside the event, because ProofActionError::text
                        // belongs on the UI thread. The rethrow below still brings the same error
                        // to fail.
                        Q_EMIT r.logLine(progressLogEntry(ProgressLogLevel::error,
                                                        translate("ui.notarisation_bundle_detail.echec_reseau_bascule_locale",
                                                                  {{QStringLiteral("e"), proofErrorText(error)}})));
                    });
                    throw;
                }
                // Empty for a proof with neither cache file nor transaction id. The run goes on
                // from the record alone: opened and key stay empty, so the PDF is neither cached
                // nor copied to the cloud.
                if (!archive) {
                    ch.log(ProgressLogLevel::info, "ui.notarisation_bundle_detail.aucun_id_de_transaction_mode");
                    ch.wait(500);
                } else {
                    const TranslationArgs length = {{QStringLiteral("length"), QString::number(archive->size)}};
                    if (archive->origin == ArchiveOrigin::cache) {
                        ch.log(ProgressLogLevel::success, "ui.notarisation_bundle_detail.mode_local_archive_lue_avec", length);
                    } else {
                        ch.log(ProgressLogLevel::success, "ui.notarisation_bundle_detail.reponse_recue_200_ok_extraction");
                        ch.log(ProgressLogLevel::info, "ui.notarisation_bundle_detail.decodage_termine_octets", length);
                        // An empty download here means that fetchSync moved the archive into the
                        // cache. When that move failed, the archive is still usable and only this
                        // line is left out.
                        if (!archive->download) ch.log(ProgressLogLevel::info, "ui.notarisation_bundle_detail.zipdecoder_archive_chiffree_mise_en");
                    }
                    ch.wait(300);
                }
            }

            ch.step(3, 0.5, "ui.notarisation_bundle_detail.dechiffrement_local_aes_256_gcm");
            ch.log(ProgressLogLevel::step, "ui.notarisation_bundle_detail.aes_256_gcm_initialisation_du");
            ch.wait(300);
            if (decrypted) {
                g->opened = decrypted->opened;
            } else if (!archive) {
                ch.log(ProgressLogLevel::info, "ui.notarisation_bundle_detail.aucune_archive_chiffree_reprise_via");
                ch.wait(500);
            } else {
                ch.log(ProgressLogLevel::step, "ui.notarisation_bundle_detail.argon2id_derivation_par_etirement_du");
                // The first callback can run again with another candidate after the second has
                // announced a new try. Its order matters: openSync throws for a wrong key, so a
                // failed candidate leaves both opened and key untouched.
                openWithProofPassword(
                    password,
                    [&](const std::string& candidate) {
                        SecretBytes key = ArchiveCryptoService::deriveArchiveKeyFromFileSync(archive->path, candidate);
                        ch.log(ProgressLogLevel::success, "ui.notarisation_bundle_detail.argon2id_cle_secrete_de_256");
                        ch.log(ProgressLogLevel::info, "ui.notarisation_bundle_detail.aes_256_gcm_dechiffrement_du");
                        g->opened = OpenedProof::openSync(key, archive->path, record, workDir);
                        // Kept only now that it has opened the archive.
                        g->key = std::move(key);
                    },
                    [&] {
                        ch.step(3, 0.5, "ui.proof_password_retry.nouvel_essai");
                        ch.log(ProgressLogLevel::step, "ui.proof_password_retry.nouvel_essai_sans_espaces");
                    });
                // Reached only if a candidate opened the archive, since a final failure leaves by
                // exception.
                g->decryptedHere = true;
                ch.log(ProgressLogLevel::success, "ui.notarisation_bundle_detail.aes_256_gcm_integrite_validee");
                ch.wait(400);
            }

            if (g->opened) {
                ch.step(4, 0.65, "ui.notarisation_bundle_detail.analyse_des_metadonnees_et_signatures");
                ch.log(ProgressLogLevel::info, "ui.notarisation_bundle_detail.zipdecoder_analyse_de_l_entete");
                ch.wait(300);
                // Names the archive holds twice are listed twice, and the injected time-stamp
                // files are included. The pause grows with the list: 10 names take at least 1.5
                // seconds.
                for (const std::string& name : g->opened->names()) {
                    ch.log(ProgressLogLevel::info, "ui.notarisation_bundle_detail.zipdecoder_extraction_de",
                           {{QStringLiteral("cleanName"), QString::fromStdString(name)}});
                    ch.wait(150);
                    g->names.push_back(QString::fromStdString(name));
                }
                if (g->opened->metadata()) ch.log(ProgressLogLevel::info, "ui.notarisation_bundle_detail.zipdecoder_parsing_des_metadonnees_json");
                // The limit applies to each picture. Those too large or unreadable come back in
                // refused with a reason, so the certificate can mention them instead of failing.
                OpenedProof::CertificateFiles files = g->opened->certificateFilesSync(kMaxPictureBytes);
                g->files = std::move(files.files);
                g->refused = std::move(files.refused);
                ch.log(ProgressLogLevel::info, "ui.notarisation_bundle_detail.zipdecoder_composants_extraits",
                       {{QStringLiteral("length"), QString::number(g->names.size())}});
                ch.wait(300);
            } else {
                // Without an archive the entries cannot be read, so the list is made from the
                // record's file name and the metadata entry. files and refused stay empty.
                g->names = {QString::fromStdString(record.fileName), QStringLiteral("metadata.json")};
            }

            ch.step(5, 0.8, "ui.notarisation_bundle_detail.generation_du_certificat_pdf");
            ch.log(ProgressLogLevel::info, "ui.notarisation_bundle_detail.pdf_generator_creation_du_canevas");
            ch.wait(250);
            ch.log(ProgressLogLevel::info, "ui.notarisation_bundle_detail.pdf_generator_assemblage_du_rapport");
        } catch (...) {
            // Catches everything, RunStopped included, and carries it to the continuation as a
            // value. For a dropped run there is nobody left to report to.
            g->error = std::current_exception();
        }
        return g;
    }), [this](std::shared_ptr<Gathered> g) {
        if (g->error) {
            fail(proofErrorText(g->error));
            return;
        }
        // Emitted before the PDF is built, so a listener receives the key and the opened proof
        // even if a later stage fails. Both dereferences rely on decryptedHere.
        if (g->decryptedHere) Q_EMIT archiveDecrypted(*g->key, *g->opened);
        compose(std::move(g));
    });
}

// Loads the language data, then builds the PDF, then passes it to store. Loading and building each
// have their own failure handler, and both lead to fail so that running_ is cleared.
void ProofCertificateRun::compose(std::shared_ptr<Gathered> g) {
    tw::onFailed(this, tw::then(this, PdfDocumentLocale::loadInBackground(language_),
              [this, g](const PdfDocumentLocale& locale) {
                  ProofPdfInputs inputs;
                  inputs.fileNames = g->names;
                  inputs.files = g->files;
                  inputs.refusedFiles = g->refused;
                  inputs.generatedAt = QDateTime::currentDateTime();
                  // Left empty when the certificate is made from the record alone.
                  if (g->opened) inputs.metadata = g->opened->metadata();
                  inputs.record = record_;
                  inputs.qualifiedTsaNames = c_.qualifiedTsaNames;
                  inputs.onPhotoProgress = [this](int index, int count) {
                      Q_EMIT logLine(progressLogEntry(ProgressLogLevel::info,
                                                    translate("ui.notarisation_bundle_detail.pdf_generator_integration_photo",
                                                              {{QStringLiteral("value"), QString::number(index)},
                                                               {QStringLiteral("length"), QString::number(count)}})));
                  };
                  // A photo that cannot be placed is logged as an error and does not call fail.
                  // The index is missing when the warning belongs to no single photo, which
                  // selects the other message.
                  inputs.onPhotoWarning = [this](std::optional<int> index, const QString& error) {
                      const QString text =
                          index ? translate("ui.notarisation_bundle_detail.pdf_generator_attention_echec_photo",
                                            {{QStringLiteral("value"), QString::number(*index)},
                                             {QStringLiteral("e"), error}})
                                : translate("ui.notarisation_bundle_detail.pdf_generator_attention_echec_de", {{QStringLiteral("e"), error}});
                      Q_EMIT logLine(progressLogEntry(ProgressLogLevel::error, text));
                  };
                  // store names the cache file with the language of the loaded locale, not with
                  // the one that was requested.
                  const QString language = locale.language();
                  auto stored = tw::then(this, ProofPdfBuilder::build(inputs, locale),
                                         [this, g, language](const QByteArray& pdf) { store(g, pdf, language); });
                  // This handler watches the build as well as the call to store that follows it;
                  // the outer one belongs to the loading of the locale.
                  tw::onFailed(this, stored, [this](const std::exception& e) { fail(QString::fromUtf8(e.what())); });
              }), [this](const std::exception& e) { fail(QString::fromUtf8(e.what())); });
}

// Writes the copies on a worker and then reports the result. A failed local write fails the run,
// while a failed cloud copy is only logged, because the PDF is ready by then.
void ProofCertificateRun::store(std::shared_ptr<Gathered> g, const QByteArray& pdf, const QString& language) {
    Q_EMIT logLine(progressLogEntry(ProgressLogLevel::info, translate("ui.notarisation_bundle_detail.pdf_generator_serialisation_et_ecriture")));
    struct Outcome {
        Result result;
        std::exception_ptr error;
    };
    // Taken once, before the worker starts, so the cloud path keeps this account even if the user
    // changes meanwhile. Without a signed-in user there is no cloud copy.
    std::optional<std::string> uid = c_.user ? c_.user->uid() : std::nullopt;
    tw::then(this, runInBackground([channel = channel_, c = c_, record = record_, g, pdf, language, uid] {
        Outcome outcome;
        Channel& ch = *channel;
        try {
            outcome.result.pdf = pdf;
            outcome.result.fileName = pdfFileName(record);
            ch.step(6, 0.95, "ui.notarisation_bundle_detail.finalisation_du_backup_cloud_chiffre");
            ch.log(ProgressLogLevel::info, "ui.notarisation_bundle_detail.local_cache_ecriture_du_fichier");
            ch.wait(200);
            // Only a certificate with the archive's contents is kept for good.
            if (g->opened) {
                const auto path =
                    c.documentsDir / ProofPdfFormat::cacheFileName(QString::fromStdString(record.fileHash), language).toStdString();
                // Written and synced under a temporary name in the same folder, then moved, so the
                // name cachedPdf looks for is not given to a half-written file. cacheFile is set
                // only after the move.
                TempFile file = TempFile::create(c.documentsDir);
                writeAll(file.fd(), reinterpret_cast<const std::uint8_t*>(pdf.constData()), static_cast<std::size_t>(pdf.size()));
                file.sync();
                file.moveTo(path);
                outcome.result.cacheFile = path;
                ch.log(ProgressLogLevel::success, "ui.notarisation_bundle_detail.local_cache_fichier_cache_cree");
            }
            ch.wait(250);
            // All three are needed: an account for the path, the archive key for the encryption
            // and a client to send with. If one is missing the copy is skipped without a log line.
            if (uid && g->key && c.firestore) {
                try {
                    ch.log(ProgressLogLevel::info, "ui.notarisation_bundle_detail.cloud_zk_chiffrement_du_document");
                    const std::string text = encryptPdfBytes(pdf, *g->key);
                    // The limit is tested on the base64 text, which is what gets stored and is
                    // about a third longer than the encrypted bytes: 3 bytes become 4 characters.
                    if (cloudCopyFits(text.size())) {
                        ch.log(ProgressLogLevel::info, "ui.notarisation_bundle_detail.cloud_zk_envoi_de_l");
                        // Milliseconds since the Unix epoch; a supplied clock takes precedence
                        // over the system one.
                        const std::int64_t now = c.nowMs ? c.nowMs()
                                                         : std::chrono::duration_cast<std::chrono::milliseconds>(
                                                               std::chrono::system_clock::now().time_since_epoch())
                                                               .count();
                        // Merged under the file hash in the user's own bundles, so the two fields
                        // are added to the document without replacing its others.
                        c.firestore->merge("users/" + *uid + "/bundles/" + record.fileHash,
                                           {{"encryptedPdfBackup", text}, {"pdfBackupUpdatedAt", now}});
                        outcome.result.cloudCopied = true;
                        ch.log(ProgressLogLevel::success, "ui.notarisation_bundle_detail.cloud_zk_sauvegarde_synchronisee_avec");
                    } else {
                        // Reports whole units of 1024 characters, rounded down: a text of
                        // 1,500,000 characters shows as 1464.
                        ch.log(ProgressLogLevel::info, "ui.notarisation_bundle_detail.cloud_zk_pdf_trop_volumineux",
                               {{QStringLiteral("toInt"), QString::number(text.size() / 1024)}});
                    }
                    ch.wait(200);
                } catch (const RunStopped&) {
                    // A dropped run is not a failed backup, so it goes on to the outer handler
                    // instead of being logged here.
                    throw;
                } catch (const std::exception& e) {
                    ch.log(ProgressLogLevel::error, "ui.notarisation_bundle_detail.cloud_zk_echec_de_la",
                           {{QStringLiteral("dbError"), QString::fromUtf8(e.what())}});
                    qWarning().noquote() << "Failed to save encrypted PDF backup: " << e.what();
                }
            }
            // Posted after the cloud attempt whether or not it succeeded, so progress reaches 1.0
            // for a certificate that exists only locally or only in memory.
            ch.post([](ProofCertificateRun& r) {
                Q_EMIT r.progressChanged(1.0);
                Q_EMIT r.stageChanged(translate("ui.notarisation_bundle_detail.certificat_disponible"));
            });
            ch.log(ProgressLogLevel::success, "ui.notarisation_bundle_detail.processus_complete_a_100_affichage");
            ch.wait(400);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    }), [this](const Outcome& outcome) {
        if (outcome.error) {
            fail(proofErrorText(outcome.error));
            return;
        }
        // Cleared before the signal, so a slot connected to finished may call start again at once.
        running_ = false;
        NotificationService::showDocumentReady(true, QString::fromStdString(record_.title));
        Q_EMIT finished(outcome.result);
    });
}

// The common end of a failed run. running_ is cleared before failed is emitted, so a listener can
// start a new attempt from its slot.
void ProofCertificateRun::fail(const QString& error) {
    running_ = false;
    NotificationService::showDocumentReady(false, QString::fromStdString(record_.title));
    qWarning().noquote() << "Error generating PDF: " + error;
    Q_EMIT failed(error);
}

} // namespace tw
