#include "net_client/content_types.h"

#include <map>
#include <string>

namespace {

constexpr std::string_view unknownType = "application/unknown";

// Every extension that the table knows, in the order in which the table was laid down. "pot," keeps its comma and
// "x-gzip" is an extension here, as peers expect.
constexpr std::string_view knownExtensions =
    "323 3gp aab aam aas acx ai aif aifc aiff als amc ani apk asc asd asf asn asp asr asx au avb avi awb axs bas bcpio "
    "bin bld bld2 bmp bpk bz2 c cal cat ccn cco cdf cer cgi chat class clp cmx co cod conf cpio cpp cpt crd crl crt "
    "csh csm csml css cur dcm dcr dcx der dhtml dir dll dmg dms doc docx dot dvi dwf dwg dxf dxr ebk emb embl eps "
    "epub eri es esl etc etx evm evy exe fh4 fh5 fhc fif flr flv fm fpx fvi gau gca gdb gif gps gtar gz h hdf hdm "
    "hdml hlp hqx hta htc htm html hts htt ice ico ief ifm ifs iii imy ins ips ipx isp it itz ivr j2k jad jam jar "
    "java jfif jnlp jpe jpeg jpg jpz js jwc kjx lak latex lcc lcl lcr lgh lha lml lmlpack log lsf lsx lzh m13 m14 "
    "m15 m3u m3url m4a m4b m4p m4u m4v ma1 ma2 ma3 ma5 man map mbd mct mdb mdz me mel mht mhtml mi mid midi mif mil "
    "mio mmf mng mny moc mocha mod mof mol mop mov movie mp2 mp3 mp4 mpa mpc mpe mpeg mpg mpg4 mpga mpn mpp mps mpv2 "
    "mrl mrm ms msg mts mtx mtz mvb mzv nar nbmp nc ndb ndwn nif nmz nokia-op-logo npx nsnd nva nws oda ogg oom p10 "
    "p12 p7b p7c p7m p7r p7s pac pae pan pbm pcx pda pdb pdf pfr pfx pgm pict pko pm pma pmc pmd pml pmr pmw png pnm "
    "pnz pot, ppm pps ppt pptx pqf pqi prc prf prop proxy ps ptlk pub pvx qcp qt qti qtif r3t ra ram rar ras rc rdf "
    "rf rgb rlf rm rmf rmi rmm rmvb rnx roff rp rpm rt rte rtf rtg rtx rv rwc s3m s3z sca scd sct sdf sea setpay "
    "setreg sgm sgml sh shar shtml shw si6 si7 si9 sis sit skd skm skp skt slc smd smi smil smp smz snd spc spl spr "
    "sprite sdp spt src sst stk stl stm svg sv4cpio sv4crc svf svh svr swf swfl t tad talk tar taz tbp tbt tcl tex "
    "texi texinfo tgz thm tif tiff tki tkined toc toy tr trk trm tsi tsp tsv ttf ttz txt uls ult ustar uu uue vcd "
    "vcf vdo vib viv vivo vmd vmf vmi vms vox vqe vqf vql vre vrml vrt vrw vts wav wax wbmp wcm wdb web wi wis wks wm "
    "wma wmd wmf wml wmlc wmls wmlsc wmlscript wmv wmx wmz wpng wps wpt wri wrl wrz ws wsc wv wvx wxl x-gzip xaf xar "
    "xbm xdm xdma xdw xht xhtm xhtml xla xlc xll xlm xls xlsx xlt xlw xm xml xmz xof xpi xpm xsit xsl xul xwd xyz yz1 "
    "z zac zip json";

struct TypeRow {
    std::string_view type;
    std::string_view extensions;
};

// The types of the known extensions. An extension that no row names gets the customary "application/x-" type.
constexpr TypeRow typeRows[] = {
    {"text/plain", "asc bas c conf cpp h java log prop rc txt xml"},
    {"application/octet-stream", "ani avb bin bpk class cur dmg dms exe lha lzh rar tad ttf"},
    {"text/html", "dhtml htm html hts stm"},
    {"application/xhtml+xml", "xht xhtm xhtml"},
    {"message/rfc822", "mht mhtml nws"},
    {"image/jpeg", "jpe jpeg jpg jpz"},
    {"image/png", "png pnz"},
    {"image/gif", "gif ifm"},
    {"image/bmp", "bmp"},
    {"image/tiff", "tif tiff"},
    {"image/x-icon", "ico"},
    {"image/svg+xml", "svg"},
    {"application/zip", "nar zip"},
    {"application/x-gzip", "gz x-gzip"},
    {"application/x-compress", "z"},
    {"application/x-compressed", "tgz"},
    {"application/x-tar", "tar taz"},
    {"application/pdf", "pdf"},
    {"application/rtf", "rtf"},
    {"application/msword", "doc dot"},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx"},
    {"application/vnd.ms-excel", "xla xlc xlm xls xlt xlw"},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx"},
    {"application/vnd.ms-powerpoint", "pot, pps ppt"},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx"},
    {"application/json", "json"},
    {"application/x-javascript", "js"},
    {"text/css", "css"},
    {"application/x-msdownload", "dll"},
    {"application/vnd.android.package-archive", "apk"},
    {"audio/mpeg", "mp3 mpga"},
    {"audio/x-wav", "wav"},
    {"audio/mp4a-latm", "m4a m4b m4p"},
    {"audio/x-ms-wma", "wma"},
    {"audio/x-ms-wmv", "wmv"},
    {"audio/x-pn-realaudio", "ra ram rm rmm rmvb"},
    {"video/mp4", "mp4 mpg4"},
    {"video/mpeg", "mp2 mpa mpe mpeg mpg mpv2"},
    {"video/quicktime", "mov qt"},
    {"video/x-msvideo", "avi"},
    {"video/3gpp", "3gp"},
    {"flv-application/octet-stream", "flv"},
    {"text/h323", "323"},
    {"audio/X-Alpha5", "als"},
    {"magnus-internal/cgi", "cgi"},
    {"magnus-internal/imagemap", "map"},
    {"magnus-internal/parsed-html", "shtml"},
    {"drawing/x-dwf", "dwf"},
    {"x-lml/x-evm", "dcm evm"},
    {"x-lml/x-gdb", "gdb"},
    {"x-lml/x-gps", "rte trk wpt"},
    {"x-lml/x-lak", "lak"},
    {"x-lml/x-lml", "lml"},
    {"x-lml/x-lmlpack", "lmlpack"},
    {"x-lml/x-ndb", "ndb"},
    {"x-conference/x-cooltalk", "ice"},
    {"i-world/i-vrml", "ivr"},
    {"workbook/formulaone", "vts"},
    {"application/x-AtlasMate-Plugin", "oom"},
    {"application/x-Koan", "skd skm skp skt"},
    {"application/x-InstallShield", "wis"},
    {"image/vnd.nok-oplogo-color", "nokia-op-logo"},
    {"video/vnd.rn-realvideo", "rv"},
    {"audio/x-aiff", "aif aifc aiff"},
    {"audio/basic", "au snd"},
    {"audio/midi", "mid midi rmi"},
    {"audio/ogg", "ogg"},
    {"audio/x-mpegurl", "m3u"},
    {"audio/x-ms-wax", "wax"},
    {"video/x-ms-asf", "asf asx"},
    {"video/x-ms-wm", "wm"},
    {"video/x-ms-wmx", "wmx"},
    {"video/x-ms-wvx", "wvx"},
    {"video/x-la-asf", "lsf lsx"},
    {"video/x-sgi-movie", "movie"},
    {"video/x-m4v", "m4v"},
    {"video/vnd.mpegurl", "m4u"},
    {"application/postscript", "ai eps ps"},
    {"application/x-latex", "latex"},
    {"application/x-tex", "tex"},
    {"application/x-texinfo", "texi texinfo"},
    {"application/x-troff", "roff t tr"},
    {"application/x-troff-man", "man"},
    {"application/x-troff-me", "me"},
    {"application/x-troff-ms", "ms"},
    {"application/x-shockwave-flash", "swf swfl"},
    {"application/java-archive", "jar"},
    {"application/x-java-jnlp-file", "jnlp"},
    {"text/vnd.sun.j2me.app-descriptor", "jad"},
    {"application/epub+zip", "epub"},
    {"application/x-bzip2", "bz2"},
    {"application/x-msaccess", "mdb"},
    {"application/vnd.ms-project", "mpp"},
    {"application/x-mspublisher", "pub"},
    {"application/x-mswrite", "wri"},
    {"application/vnd.ms-works", "wcm wdb wks wps"},
    {"application/x-msmetafile", "wmf"},
    {"application/x-msmediaview", "m13 m14 mvb"},
    {"application/winhlp", "hlp"},
    {"application/hta", "hta"},
    {"application/x-x509-ca-cert", "cer crt der"},
    {"application/pkix-crl", "crl"},
    {"application/pkcs10", "p10"},
    {"application/x-pkcs12", "p12 pfx"},
    {"application/pkcs7-mime", "p7c p7m"},
    {"application/pkcs7-signature", "p7s"},
    {"application/x-pkcs7-certificates", "p7b spc"},
    {"application/x-pkcs7-certreqresp", "p7r"},
    {"application/mac-binhex40", "hqx"},
    {"application/smil", "smi smil"},
    {"application/x-director", "dcr dir dxr"},
    {"x-world/x-vrml", "flr vrml wrl wrz xaf xof"},
    {"text/x-component", "htc"},
    {"text/x-vcard", "vcf"},
    {"text/tab-separated-values", "tsv"},
    {"text/x-setext", "etx"},
    {"text/richtext", "rtx"},
    {"text/x-sgml", "sgm sgml"},
    {"text/xml", "xsl"},
    {"text/vnd.wap.wml", "wml"},
    {"image/vnd.wap.wbmp", "wbmp"},
    {"image/x-portable-bitmap", "pbm"},
    {"image/x-portable-graymap", "pgm"},
    {"image/x-portable-pixmap", "ppm"},
    {"image/x-portable-anymap", "pnm"},
    {"image/x-xbitmap", "xbm"},
    {"image/x-xpixmap", "xpm"},
    {"image/x-xwindowdump", "xwd"},
    {"image/x-cmu-raster", "ras"},
    {"image/x-rgb", "rgb"},
    {"image/ief", "ief"},
    {"image/x-pcx", "pcx"},
    {"image/x-pict", "pict"},
    {"image/x-quicktime", "qti qtif"},
    {"image/pipeg", "jfif"},
    {"image/vnd.dwg", "dwg"},
    {"image/vnd.dxf", "dxf"},
    {"chemical/x-pdb", "pdb"},
    {"chemical/x-xyz", "xyz"},
    {"application/x-sh", "sh"},
    {"application/x-csh", "csh"},
    {"application/x-tcl", "tcl"},
    {"application/x-shar", "shar"},
    {"application/x-cpio", "cpio"},
    {"application/x-gtar", "gtar"},
    {"application/x-ustar", "ustar"},
    {"application/x-bcpio", "bcpio"},
    {"application/x-sv4cpio", "sv4cpio"},
    {"application/x-sv4crc", "sv4crc"},
    {"application/x-dvi", "dvi"},
    {"application/x-hdf", "hdf"},
    {"application/x-mif", "mif"},
    {"application/oda", "oda"},
    {"application/x-wais-source", "src"},
};

template <typename Visit>
void forEachWord(std::string_view words, Visit visit)
{
    while (!words.empty()) {
        const std::size_t end = words.find(' ');
        visit(words.substr(0, end));
        words = end == std::string_view::npos ? std::string_view{} : words.substr(end + 1);
    }
}

const std::map<std::string, std::string, std::less<>> &mimeTypeTable()
{
    static const auto table = [] {
        std::map<std::string, std::string, std::less<>> built;
        for (const TypeRow &row : typeRows)
            forEachWord(row.extensions, [&](std::string_view extension) { built.emplace(extension, row.type); });
        std::map<std::string, std::string, std::less<>> known;
        forEachWord(knownExtensions, [&](std::string_view extension) {
            const auto typed = built.find(extension);
            known.emplace(extension, typed != built.end() ? typed->second : "application/x-" + std::string(extension));
        });
        return known;
    }();
    return table;
}

} // namespace

std::string_view mimeTypeOf(std::string_view extension)
{
    const auto &table = mimeTypeTable();
    const auto found = table.find(extension);
    return found == table.end() ? unknownType : std::string_view(found->second);
}

std::string_view contentTypeForPath(std::string_view path)
{
    const std::string_view name = path.substr(path.rfind('/') + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size())
        return unknownType;
    return mimeTypeOf(name.substr(dot + 1));
}

std::size_t mimeTypeCount()
{
    return mimeTypeTable().size();
}
