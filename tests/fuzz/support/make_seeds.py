import io, os, struct, zipfile, zlib, hashlib, json, shutil
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives import padding

root = os.getcwd()
fixtures = os.path.join(root, '..', 'fixtures', 'archive')
def put(name, fname, data):
    d = os.path.join(root, 'corpus', name); os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, fname), 'wb') as f: f.write(data)

# --- ZIP: the plain content of the archive fixtures, and names to refuse
def zipof(entries, method=zipfile.ZIP_DEFLATED):
    b = io.BytesIO()
    with zipfile.ZipFile(b, 'w', method) as z:
        for n, d in entries: z.writestr(n, d)
    return b.getvalue()
meta = b'{"version":1,"files":["pi\xc3\xa8ces/contrat.txt"],"note":"fixture"}'
doc = 'Contrat de location signé le 3 mars.\n'.encode()
plain_zip = zipof([('metadata.json', meta), ('pièces/contrat.txt', doc)])
put('zip_decoder', 'fixture_content.zip', plain_zip)
put('zip_decoder', 'stored_and_folder.zip', zipof([('files/', b''), ('files/a.txt', b'abc')], zipfile.ZIP_STORED))
put('zip_decoder', 'unsafe_names.zip', zipof([('../outside.txt', b'x'), ('/abs.txt', b'y'), ('C:\\win.txt', b'z'), ('a/./b/../c', b'w')]))

# --- archive: the fixtures, and the same ZIP under the target's fixed key
shutil.copy(os.path.join(fixtures, 'proof_v2.twar'), os.path.join(root, 'corpus', 'archive', 'proof_v2.twar')) if os.path.isdir(os.path.join(root,'corpus','archive')) else None
os.makedirs(os.path.join(root, 'corpus', 'archive'), exist_ok=True)
for f in ('proof_v2.twar', 'proof_v1_legacy.bin'):
    shutil.copy(os.path.join(fixtures, f), os.path.join(root, 'corpus', 'archive', f))
key = bytes([0x5C]) * 32
def header(mem, passes, lanes, salt):
    return b'TWAR' + bytes([2, 1]) + struct.pack('>I', mem) + bytes([passes, lanes, len(salt)]) + salt
salt = bytes(range(16))
h = header(1024, 1, 1, salt)
nonce = bytes(12)
ct = AESGCM(key).encrypt(nonce, plain_zip, h)  # ciphertext | tag
put('archive', 'fixed_key_v2.twar', h + nonce + ct[-16:] + ct[:-16])
ct1 = AESGCM(key).encrypt(nonce, plain_zip, None)
put('archive', 'fixed_key_v1.bin', nonce + ct1[-16:] + ct1[:-16])
put('archive', 'bounds_exceeded.twar', header(0xFFFFFFFF, 255, 255, salt) + bytes(28))

# --- box file: frames under the target's store key (0x42 * 32)
skey = bytes([0x42]) * 32
kcrc = zlib.crc32(hashlib.sha256(skey).digest(), 0)
def frame(k, value=None, intkey=None):
    body = b''
    if intkey is not None:
        body += bytes([0]) + struct.pack('<I', intkey)
    else:
        kb = k.encode(); body += bytes([1, len(kb)]) + kb
    if value is not None:
        vb = value.encode()
        plain = bytes([4]) + struct.pack('<I', len(vb)) + vb
        p = padding.PKCS7(128).padder(); plain = p.update(plain) + p.finalize()
        iv = bytes(range(16))
        e = Cipher(algorithms.AES(skey), modes.CBC(iv)).encryptor()
        body += iv + e.update(plain) + e.finalize()
    L = 4 + len(body) + 4
    f = struct.pack('<I', L) + body
    return f + struct.pack('<I', zlib.crc32(f, kcrc))
records = open(os.path.join(fixtures, 'local_notarisations.json')).read()
box = frame('local_notarisations_u1', records) + frame('user_mnemonic_u1', 'abandon ' * 11 + 'about') + \
      frame('k', 'abc') + frame('k', 'replaced') + frame('k') + frame(None, 'integer key', intkey=7)
put('box_file', 'store.bin', b'\x00' + box)
put('box_file', 'torn_tail.bin', b'\x01' + box + b'\xaa\xbb\xcc')
put('box_file', 'empty.bin', b'\x00')

# --- record list
put('record_list', 'fixture.json', records.encode())
lst = json.loads(records)
lst.append({"fileHash": "zz", "title": 1})
bad = dict(lst[0]); bad['timestampAddendumTxid'] = 'not an id'; bad['fileHash'] = bad['id'] = 'b' * 64
lst.append(bad)
put('record_list', 'with_bad_elements.json', json.dumps(lst, ensure_ascii=False).encode())

# --- Firestore REST values
vals = {
 'map.json': {"mapValue": {"fields": {"bundleId": {"stringValue": "abc"}, "n": {"integerValue": "-42"},
   "d": {"doubleValue": 1.5}, "t": {"timestampValue": "2024-01-02T03:04:05.123456Z"}, "b": {"bytesValue": "AAEC"},
   "ok": {"booleanValue": True}, "nothing": {"nullValue": None}, "r": {"referenceValue": "projects/p/databases/(default)/documents/users/u"},
   "g": {"geoPointValue": {"latitude": 1.0, "longitude": 2.0}}, "a": {"arrayValue": {"values": [{"stringValue": "x"}, {"integerValue": "1"}]}}}}},
 'fields.json': {"encryptedMetadata": {"stringValue": "AAAA"}, "updatedAt": {"timestampValue": "2024-01-02T03:04:05Z"}},
 'empty_array.json': {"arrayValue": {}},
}
for n, v in vals.items(): put('firestore_value', n, json.dumps(v).encode())

# --- remote configuration replies
for n, v in {'update.json': {"entries": {"maintenance_mode": "false", "min_build_number": "3", "update_url_linux": "https://example.org/u"}, "state": "UPDATE"},
             'no_change.json': {"state": "NO_CHANGE"}, 'no_template.json': {"state": "NO_TEMPLATE"},
             'numbers.json': {"entries": {"a": 1, "b": True, "c": None, "d": [1]}}}.items():
    put('remote_config_reply', n, json.dumps(v).encode())

# --- notarise road replies
tx = "bNbA3TEQVL60xlgCcqdz4ZPHFZ711cZ3hmkpGttDt_U"
for n, v in {'anchored.json': {"txid": tx, "tsSignatureB64": "dG9rZW4=", "tsCertificatePdfB64": None, "timestampedAt": "2023-11-14T22:13:21Z",
                "timestampStatus": "ok", "tsaProvider": "TSA", "assuranceLevel": "N2", "hardwareSecurityLevel": "tee"},
             'pending_timestamp.json': {"txid": tx, "timestampStatus": "pending", "assuranceLevel": "N9"},
             'timestamp_ok.json': {"timestampStatus": "ok", "tsSignatureB64": "dG9rZW4=", "timestampedAt": "now", "tsaProvider": "TSA",
                "timestampAddendumTxid": tx},
             'wrong_types.json': {"txid": tx, "tsSignatureB64": 5, "timestampStatus": "ok", "timestampAddendumTxid": "x?y"}}.items():
    put('notarise_reply', n, json.dumps(v).encode())
