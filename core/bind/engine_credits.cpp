// The credit data. Third-party components are the libraries the runtime links;
// their licences are named by their SPDX identifiers.
#include "core/bind/engine_credits.h"

#include "core/array.h"
#include "core/dictionary.h"
#include "core/variant.h"

namespace EngineCredits {

namespace {

const char *const ENGINE_COPYRIGHT = "Copyright (c) Zavel contributors.\n\n";

const char *const EXPAT_LICENSE =
		"Permission is hereby granted, free of charge, to any person obtaining\n"
		"a copy of this software and associated documentation files (the\n"
		"\"Software\"), to deal in the Software without restriction, including\n"
		"without limitation the rights to use, copy, modify, merge, publish,\n"
		"distribute, sublicense, and/or sell copies of the Software, and to\n"
		"permit persons to whom the Software is furnished to do so, subject to\n"
		"the following conditions:\n"
		"\n"
		"The above copyright notice and this permission notice shall be\n"
		"included in all copies or substantial portions of the Software.\n"
		"\n"
		"THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND,\n"
		"EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF\n"
		"MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT.\n"
		"IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY\n"
		"CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT,\n"
		"TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE\n"
		"SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.\n";

// Linked libraries contribute no files of the source tree; the engine all of them.
struct Component {
	const char *name;
	const char *files;
	const char *copyright;
	const char *license;
};

const Component components[] = {
	{ "Zavel Engine", "*", "Zavel contributors", "Expat" },
	{ "zlib", nullptr, "Jean-loup Gailly and Mark Adler", "Zlib" },
	{ "Zstandard", nullptr, "Meta Platforms, Inc. and affiliates", "BSD-3-Clause" },
	{ "minizip", nullptr, "Gilles Vollant", "Zlib" },
	{ "Mbed TLS", nullptr, "The Mbed TLS Contributors", "Apache-2.0" },
	{ "ENet", nullptr, "Lee Salzman", "Expat" },
	{ "libwebsockets", nullptr, "Andy Green", "Expat" },
	{ "miniupnpc", nullptr, "Thomas Bernard", "BSD-3-Clause" },
	{ "libpng", nullptr, "The PNG Reference Library Authors", "libpng-2.0" },
	{ "PCRE2", nullptr, "University of Cambridge", "BSD-3-Clause" },
};

struct License {
	const char *name;
	const char *text;
};

const License licenses[] = {
	{ "Expat", EXPAT_LICENSE },
	{ "Zlib",
			"This software is provided 'as-is', without any express or implied\n"
			"warranty. In no event will the authors be held liable for any damages\n"
			"arising from the use of this software.\n"
			"\n"
			"Permission is granted to anyone to use this software for any purpose,\n"
			"including commercial applications, and to alter it and redistribute it\n"
			"freely, subject to the following restrictions:\n"
			"\n"
			"1. The origin of this software must not be misrepresented; you must not\n"
			"   claim that you wrote the original software. If you use this software\n"
			"   in a product, an acknowledgment in the product documentation would be\n"
			"   appreciated but is not required.\n"
			"2. Altered source versions must be plainly marked as such, and must not be\n"
			"   misrepresented as being the original software.\n"
			"3. This notice may not be removed or altered from any source distribution.\n" },
	{ "BSD-3-Clause",
			"Redistribution and use in source and binary forms, with or without\n"
			"modification, are permitted provided that the following conditions are met:\n"
			"\n"
			"1. Redistributions of source code must retain the above copyright notice,\n"
			"   this list of conditions and the following disclaimer.\n"
			"2. Redistributions in binary form must reproduce the above copyright notice,\n"
			"   this list of conditions and the following disclaimer in the documentation\n"
			"   and/or other materials provided with the distribution.\n"
			"3. Neither the name of the copyright holder nor the names of its\n"
			"   contributors may be used to endorse or promote products derived from\n"
			"   this software without specific prior written permission.\n"
			"\n"
			"THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS \"AS IS\"\n"
			"AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT LIMITED TO, THE\n"
			"IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR A PARTICULAR PURPOSE\n"
			"ARE DISCLAIMED. IN NO EVENT SHALL THE COPYRIGHT HOLDER OR CONTRIBUTORS BE\n"
			"LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL, EXEMPLARY, OR\n"
			"CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO, PROCUREMENT OF\n"
			"SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR PROFITS; OR BUSINESS\n"
			"INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF LIABILITY, WHETHER IN\n"
			"CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING NEGLIGENCE OR OTHERWISE)\n"
			"ARISING IN ANY WAY OUT OF THE USE OF THIS SOFTWARE, EVEN IF ADVISED OF THE\n"
			"POSSIBILITY OF SUCH DAMAGE.\n" },
	{ "Apache-2.0",
			"Licensed under the Apache License, Version 2.0 (the \"License\"); you may\n"
			"not use this file except in compliance with the License. You may obtain a\n"
			"copy of the License at\n"
			"\n"
			"    http://www.apache.org/licenses/LICENSE-2.0\n"
			"\n"
			"Unless required by applicable law or agreed to in writing, software\n"
			"distributed under the License is distributed on an \"AS IS\" BASIS, WITHOUT\n"
			"WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied. See the\n"
			"License for the specific language governing permissions and limitations\n"
			"under the License.\n" },
	{ "libpng-2.0",
			"PNG Reference Library License version 2. The software is supplied \"as is\",\n"
			"without warranty of any kind. Permission is hereby granted to use, copy,\n"
			"modify, and distribute this software, or portions hereof, for any purpose,\n"
			"without fee, subject to the following restrictions: the origin of this\n"
			"software must not be misrepresented; altered versions must be plainly\n"
			"marked as such and must not be misrepresented as being the original\n"
			"software; and this copyright notice may not be removed or altered from any\n"
			"source or altered source distribution.\n" },
};

Array names(std::initializer_list<const char *> p_names) {
	Array a;
	for (const char *n : p_names) {
		a.push_back(String(n));
	}
	return a;
}

} // namespace

Dictionary get_author_info() {
	Dictionary dict;
	dict["lead_developers"] = names({ "Zavel contributors" });
	dict["founders"] = names({ "Zavel contributors" });
	dict["project_managers"] = names({});
	dict["developers"] = names({});
	return dict;
}

Dictionary get_donor_info() {
	Dictionary dict;
	dict["platinum_sponsors"] = names({});
	dict["gold_sponsors"] = names({});
	dict["mini_sponsors"] = names({});
	dict["gold_donors"] = names({});
	dict["silver_donors"] = names({});
	dict["bronze_donors"] = names({});
	return dict;
}

Array get_copyright_info() {
	Array components_copyright;
	for (const Component &c : components) {
		Dictionary part;
		part["files"] = c.files ? names({ c.files }) : Array();
		part["copyright"] = names({ c.copyright });
		part["license"] = String(c.license);
		Array parts;
		parts.push_back(part);
		Dictionary component;
		component["name"] = String(c.name);
		component["parts"] = parts;
		components_copyright.push_back(component);
	}
	return components_copyright;
}

Dictionary get_license_info() {
	Dictionary dict;
	for (const License &l : licenses) {
		dict[String(l.name)] = String(l.text);
	}
	return dict;
}

String get_license_text() {
	return String(ENGINE_COPYRIGHT) + EXPAT_LICENSE;
}

} // namespace EngineCredits
