#pragma once

// The proxy variables of the environment, as the tool reads them.
namespace ProxyEnvironment {

// Qt reads the lower-case https_proxy, http_proxy and no_proxy only, while admins often set
// HTTPS_PROXY, HTTP_PROXY and NO_PROXY. Each upper-case variable is taken where its lower-case
// form is unset or empty; where both are set, the lower case wins, as curl and wget have it.
void adoptUpperCase();

} // namespace ProxyEnvironment
