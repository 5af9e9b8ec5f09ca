#include "explorer/explorer_node_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fetchora {
namespace {

struct ChainCase {
    const char* address;
    // URL and kind of every node from the site root down.
    std::vector<std::pair<std::string, ExplorerNodeKind>> chain;
};

using Kind = ExplorerNodeKind;

TEST(ExplorerNodeStore, SplitsAnAddressIntoSiteFolderPageAndFileNodes)
{
    const ChainCase cases[] = {
        {"http://host/", {{"http://host/", Kind::SiteRoot}}},
        {"http://host", {{"http://host/", Kind::SiteRoot}}},
        {"ftp://host/pub/linux/f.tar.gz",
         {{"ftp://host/", Kind::SiteRoot},
          {"ftp://host/pub/", Kind::Folder},
          {"ftp://host/pub/linux/", Kind::Folder},
          {"ftp://host/pub/linux/f.tar.gz", Kind::File}}},
        // A last component without "." or a wildcard is a folder.
        {"ftp://host/pub/linux",
         {{"ftp://host/", Kind::SiteRoot}, {"ftp://host/pub/", Kind::Folder}, {"ftp://host/pub/linux/", Kind::Folder}}},
        {"http://host/a.b/c/",
         {{"http://host/", Kind::SiteRoot}, {"http://host/a.b/", Kind::Folder}, {"http://host/a.b/c/", Kind::Folder}}},
        {"http://host/d/index.html",
         {{"http://host/", Kind::SiteRoot},
          {"http://host/d/", Kind::Folder},
          {"http://host/d/index.html", Kind::Page}}},
        {"http://host/d/get.zip",
         {{"http://host/", Kind::SiteRoot}, {"http://host/d/", Kind::Folder}, {"http://host/d/get.zip", Kind::File}}},
        // A query stays with its page even when it holds "/".
        {"http://host/s.cgi?p=/a/b", {{"http://host/", Kind::SiteRoot}, {"http://host/s.cgi?p=/a/b", Kind::Page}}},
        {"ftp://host/pub/*.zip",
         {{"ftp://host/", Kind::SiteRoot}, {"ftp://host/pub/", Kind::Folder}, {"ftp://host/pub/*.zip", Kind::File}}},
        // Empty components and the fragment take no part.
        {"http://host//d//x.html#top",
         {{"http://host/", Kind::SiteRoot}, {"http://host/d/", Kind::Folder}, {"http://host/d/x.html", Kind::Page}}},
    };
    for (const ChainCase& c : cases) {
        ExplorerNodeStore store;
        const ExplorerNode* node = store.addAddress(c.address);
        ASSERT_NE(node, nullptr) << c.address;
        std::vector<std::pair<std::string, ExplorerNodeKind>> chain;
        for (const ExplorerNode* n = node; n != nullptr; n = n->parent)
            chain.insert(chain.begin(), {n->url, n->kind});
        EXPECT_EQ(chain, c.chain) << c.address;
        EXPECT_EQ(store.size(), c.chain.size()) << c.address;
        for (const auto& [url, kind] : c.chain)
            EXPECT_NE(store.find(url), nullptr) << url;
    }
}

TEST(ExplorerNodeStore, ReusesKnownNodesAndLinksEachChildOnce)
{
    ExplorerNodeStore store;
    bool created = false;
    ExplorerNode* first = store.addAddress("http://host/d/a.zip", &created);
    EXPECT_TRUE(created);
    ExplorerNode* second = store.addAddress("http://host/d/b.zip", &created);
    EXPECT_TRUE(created);
    EXPECT_EQ(store.addAddress("http://host/d/a.zip", &created), first);
    EXPECT_FALSE(created);
    ASSERT_EQ(first->parent, second->parent);
    const ExplorerNode* folder = first->parent;
    EXPECT_EQ(folder->displayName, "d");
    EXPECT_EQ(folder->children, (std::vector<ExplorerNode*>{first, second}));
    EXPECT_EQ(folder->parent->children.size(), 1u);
    EXPECT_EQ(first->displayName, "a.zip");
    EXPECT_FALSE(first->isTreeItem());
    EXPECT_TRUE(folder->isTreeItem());
    EXPECT_EQ(store.size(), 4u);
}

TEST(ExplorerNodeStore, RefusesAddressesWithoutSiteOrTooDeep)
{
    ExplorerNodeStore store;
    for (const char* address : {"", "host/dir/", "http://", "http:///x", "//host/x", "mail to:x"})
        EXPECT_EQ(store.addAddress(address), nullptr) << address;
    std::string deep = "http://host";
    for (size_t i = 0; i <= kMaxAddressDepth; ++i)
        deep += "/d";
    EXPECT_EQ(store.addAddress(deep), nullptr);
    EXPECT_EQ(store.size(), 0u);
}

TEST(SiteRootDisplayText, ShowsSchemeHostAndOnlyAnUnusualPortWithTheUser)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://Host.Example/", "http://host.example"},
        {"http://host:80/x", "http://host"},
        {"http://host:8080/x", "http://host:8080"},
        {"ftp://host:21/", "ftp://host"},
        {"ftp://anna:secret@host:2121/pub/", "ftp://anna@host:2121"},
        {"ftp://anna@host/", "ftp://anna@host"},
        {"https://host:443/", "https://host"},
        {"http://[::1]:8080/", "http://[::1]:8080"},
        {"http://[::1]/", "http://[::1]"},
    };
    for (const auto& [url, text] : cases)
        EXPECT_EQ(SiteRootDisplayText(url), text) << url;
    ExplorerNodeStore store;
    const ExplorerNode* node = store.addAddress("ftp://anna:pw@host:2121/pub/");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->parent->displayName, "ftp://anna@host:2121");
}

}  // namespace
}  // namespace fetchora
